// The web page in Debian's headless Firefox ESR, driven over WebDriver BiDi
// with key and pointer actions as a visitor would use it: the pinned file,
// as shown and as downloaded; pause holding the position and resume going on
// from it; a seek with the keys; what the output is handed, recorded behind
// the player, the file's samples; ESC; no console error. Then, in a Firefox
// with no sound server, the page saying that no sound is coming out.
// scripts/check-web-firefox.sh gives the first a sound server of its own
// (PulseAudio with a null sink): Firefox starts no audio clock without one.
// Usage: node --experimental-websocket firefox_check.js SITE_DIR --expect-sha256 HEX
//        [--measure N]   (N fresh tabs: the median time from the click to the first sound)
import { createHash } from 'node:crypto';

import { pcm16Channels } from '../wav_samples.js';
import { FADE_FRAMES, RECORDING, decodeRecording, endsWithSeek, exactRuns } from './audio_recording.js';
import { check, endChecks, pollUntil, sleep } from './check_log.js';
import { launchFirefox } from './bidi.js';
import { serveFolder } from './static_server.js';

const RATE = 44100;
const KEYS = { Enter: '\uE007', Escape: '\uE00C', Home: '\uE011', ArrowRight: '\uE014', Space: ' ' };

const option = (name) => (process.argv.indexOf(name) >= 0 ? process.argv[process.argv.indexOf(name) + 1] : null);
const siteDir = process.argv[2];
const pinned = option('--expect-sha256');
const measure = Number(option('--measure') || 0);
if (!siteDir || !pinned) {
    console.error('usage: node --experimental-websocket firefox_check.js SITE_DIR --expect-sha256 HEX [--measure N]');
    process.exit(2);
}

const PLAYER = `document.querySelector('tallowmerrin-player')`;
const SHADOW = `${PLAYER}.shadowRoot`;
const text = (selector) => `${SHADOW}.querySelector('${selector}').textContent`;
const stateIs = (state) => `${PLAYER}.state === '${state}'`;

// A tab of its own, with the browser's log of it watched.
async function openTab(browser, url) {
    const { context } = await browser.send('browsingContext.create', { type: 'tab' });
    const tab = { context, problems: [] };
    browser.onEvent(({ method, params }) => {
        if (method === 'log.entryAdded' && params.source.context === context && ['error', 'warn'].includes(params.level)) {
            tab.problems.push(`${params.level}: ${params.text}`);
        }
    });
    // Values come back as JSON, which the page makes of them.
    tab.evaluate = async (expression) => {
        const result = await browser.send('script.evaluate', {
            expression: `(async () => JSON.stringify(await (${expression})))()`,
            target: { context }, awaitPromise: true,
        });
        if (result.type !== 'success') throw new Error(`${expression}: ${result.exceptionDetails?.text}`);
        return result.result.value === undefined ? undefined : JSON.parse(result.result.value);
    };
    tab.waitFor = (expression, timeoutMs) => pollUntil(tab.evaluate, expression, timeoutMs);
    tab.key = (name) => browser.send('input.performActions', {
        context,
        actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: KEYS[name] }, { type: 'keyUp', value: KEYS[name] }] }],
    });
    tab.click = async (selector) => {
        const box = await tab.evaluate(`(() => { const r = ${SHADOW}.querySelector('${selector}').getBoundingClientRect();
            return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) }; })()`);
        await browser.send('input.performActions', {
            context,
            actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
                { type: 'pointerMove', x: box.x, y: box.y }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
        });
    };
    tab.close = () => browser.send('browsingContext.close', { context });
    await browser.send('browsingContext.navigate', { context, url, wait: 'complete' });
    await tab.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    return tab;
}

async function checkPlayer(browser) {
    const tab = await openTab(browser, siteUrl);
    check(await tab.evaluate(stateIs('idle')), 'the player is idle after loading');
    await tab.evaluate(`(() => { ${RECORDING}
        window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', (e) => resolve(e.detail)));
        return true; })()`);
    await tab.click('.play');
    if (!check(await tab.waitFor(stateIs('playing'), 60000) === true, 'a click on Play renders the track and plays it',
        await tab.evaluate(text('.state')))) {
        return;
    }
    const timings = await tab.evaluate(`${PLAYER}.timings`);
    const detail = await tab.evaluate('rendered');
    console.log(`     click to first sound ${(timings.started - timings.click).toFixed(0)} ms, the render `
        + `${detail.renderMs.toFixed(0)} ms in ${detail.workers} workers`);
    check(detail.sha256 === pinned && await tab.evaluate(text('.sha256')) === pinned, 'the SHA-256 shown is the pinned one',
        detail.sha256);
    const base64 = await tab.evaluate(`fetch(${SHADOW}.querySelector('.download').href).then((r) => r.blob())
        .then((b) => new Promise((resolve) => { const f = new FileReader();
            f.onload = () => resolve(f.result.slice(f.result.indexOf(',') + 1)); f.readAsDataURL(b); }))`);
    const bytes = Buffer.from(base64, 'base64');
    const fileHash = createHash('sha256').update(bytes).digest('hex');
    check(fileHash === pinned, 'the download is the pinned file', `${bytes.length} bytes, ${fileHash}`);
    const samples = pcm16Channels(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length));

    await tab.evaluate('record()');
    await sleep(300);
    await tab.evaluate(`${SHADOW}.activeElement && ${SHADOW}.activeElement.blur()`);
    await tab.key('Space');
    check(await tab.waitFor(stateIs('paused'), 2000) === true, 'Space pauses', await tab.evaluate(text('.state')));
    await sleep(200);
    const held = await tab.evaluate(`${PLAYER}.currentTime`);
    await sleep(1000);
    const still = await tab.evaluate(`${PLAYER}.currentTime`);
    check(held > 0.5 && still === held, 'the position holds for a second', `${held.toFixed(3)} s, then ${still.toFixed(3)} s`);
    await tab.key('Space');
    check(await tab.waitFor(stateIs('playing'), 2000) === true, 'Space resumes');
    await sleep(600);
    const moved = await tab.evaluate(`${PLAYER}.currentTime`);
    check(moved > held + 0.2 && moved < held + 1.5, 'and playback goes on from where it was held',
        `${held.toFixed(3)} s, then ${moved.toFixed(3)} s; the context ${await tab.evaluate(`${PLAYER}.audioContext.state`)}`);
    const around = exactRuns(decodeRecording(await tab.evaluate('recorded()')), samples, 0, 10 * RATE);
    check(around.length === 2 && around[1].frame === around[0].frame + around[0].length + FADE_FRAMES
        && around[1].frame === Math.round(held * RATE) && around[1].length > 0.3 * RATE,
        'the output is the file\'s samples up to the pause and from its very frame after Resume',
        JSON.stringify(around.slice(0, 4)));

    await tab.evaluate(`${SHADOW}.querySelector('.timeline').focus()`);
    await tab.key('Home');
    for (let k = 0; k < 4; ++k) await tab.key('ArrowRight');
    await sleep(100);
    check(Math.abs(await tab.evaluate(`${PLAYER}.currentTime`) - 20) < 0.2, 'Home and four right arrows seek to 0:20');
    await sleep(800);
    // Each arrow steps from where playback is by then, a few milliseconds
    // past the last step's target: the last seek lands just after 0:20.
    const after = exactRuns(decodeRecording(await tab.evaluate('recorded()')), samples, 0, 40 * RATE);
    check(endsWithSeek(after, 20 * RATE, 20.2 * RATE, 0.4 * RATE),
        'the output after the seek is the file\'s from the seek\'s frame on, right after the fade',
        JSON.stringify(after.slice(-3)));

    await tab.evaluate(`(window.ctx = ${PLAYER}.audioContext) !== null`);
    await tab.key('Escape');
    const stopped = await tab.waitFor(stateIs('stopped'), 2000);
    const closed = await tab.waitFor(`ctx.state === 'closed'`, 2000);
    check(stopped === true && closed === true, 'ESC stops playback and closes the context',
        `${await tab.evaluate(`${PLAYER}.state`)}, the context ${await tab.evaluate('ctx.state')}`);
    check(tab.problems.length === 0, 'no console error or warning', tab.problems.join('; '));
    await tab.close();
}

// Fresh tabs, the module compiled in each, the default number of workers.
async function measureFirstSound(browser, tabs) {
    const times = [];
    let workers = 0;
    for (let k = 0; k < tabs; ++k) {
        const tab = await openTab(browser, siteUrl);
        await tab.evaluate(`(window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', (e) => resolve(e.detail))), true)`);
        await sleep(300);
        await tab.click('.play');
        await tab.waitFor(stateIs('playing'), 60000);
        const timings = await tab.evaluate(`${PLAYER}.timings`);
        workers = (await tab.evaluate('rendered')).workers;
        times.push(timings.started - timings.click);
        console.log(`       tab ${k + 1}: first blocks ${(timings.firstBlocks - timings.click).toFixed(0)} ms, sound `
            + `${(timings.started - timings.click).toFixed(0)} ms after the click`);
        await tab.key('Escape');
        await tab.close();
    }
    times.sort((a, b) => a - b);
    console.log(`     click to first sound, ${tabs} fresh tabs, ${workers} workers: median ${times[Math.floor(tabs / 2)].toFixed(0)} ms `
        + `(${times.map((t) => t.toFixed(0)).join(', ')})`);
}

async function checkNoSoundServer() {
    const browser = await launchFirefox({}, { ...process.env, PULSE_SERVER: 'unix:/nonexistent/pulse' });
    try {
        await browser.send('session.subscribe', { events: ['log.entryAdded'] });
        const tab = await openTab(browser, siteUrl);
        await tab.click('.play');
        const said = await tab.waitFor(`/^No sound is coming out/.test(${text('.state')}) && ${text('.state')}`, 5000);
        check(said !== null, 'with no sound server: "no sound is coming out"', `${said}`);
        await tab.key('Escape');
        check(await tab.waitFor(`${PLAYER}.audioContext === null`, 2000) === true, '  and ESC ends it');
    } finally {
        await browser.close();
    }
}

const server = await serveFolder(siteDir);
const siteUrl = server.url;
let browser = null;
try {
    browser = await launchFirefox();
    console.log(`     ${browser.version}, ${siteUrl}`);
    await browser.send('session.subscribe', { events: ['log.entryAdded'] });
    if (measure > 0) {
        await measureFirstSound(browser, measure);
    } else {
        await checkPlayer(browser);
        await browser.close();
        browser = null;
        await checkNoSoundServer();
    }
} catch (error) {
    check(false, 'the checks ran to the end', error.stack);
} finally {
    if (browser) await browser.close();
    server.stop();
}
endChecks('the web page in Firefox');
