// The web page in headless Chromium, served on 127.0.0.1 and driven through
// the DevTools protocol as a visitor would use it: keyboard and mouse events,
// not calls into the page. What the audio output is handed is recorded by a
// worklet of the test's own behind the player's output node, and compared
// with the downloaded file's samples.
// Usage: node browser_check.js SITE_DIR --expect-sha256 HEX --messages FILE
//        [--screenshot OUT.png]
// FILE holds the program's three console messages, one a line, as the
// program's sources print them. Prints one line a check; exits 1 when any fails.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { pcm16Channels } from '../wav_samples.js';
import { FADE_FRAMES, RECORDING, decodeRecording, endsWithSeek, exactRuns } from './audio_recording.js';
import { check, endChecks, pollUntil, sleep } from './check_log.js';
import { launchChromium, openPage } from './devtools.js';
import { serveFolder } from './static_server.js';

const WAV_BYTES = 12096044;
const RATE = 44100;
const FRAMES = 3024000;
const RENDER_TIMEOUT_MS = 120000;

function option(name) {
    const at = process.argv.indexOf(name);
    return at >= 0 ? process.argv[at + 1] : null;
}

const siteDir = process.argv[2];
const pinned = option('--expect-sha256');
const messagesFile = option('--messages');
const screenshotPath = option('--screenshot');
const messages = messagesFile ? readFileSync(messagesFile, 'utf8').split('\n').filter((line) => line !== '') : [];
if (!siteDir || !pinned || messages.length !== 3) {
    console.error('usage: node browser_check.js SITE_DIR --expect-sha256 HEX --messages FILE [--screenshot OUT.png]');
    process.exit(2);
}
const [banner, writing, playing] = messages;

// A page with its console watched: errors and warnings of the page and of
// its workers, uncaught exceptions, and the browser's own log entries (a
// file that failed to load, a blocked script).
async function watchedPage(browser, { initScript = null, width = 960, height = 900, mobile = false } = {}) {
    const page = await openPage(browser);
    const problems = [];
    const sessions = new Set([page.sessionId]);
    page.workers = new Set();  // the sessions of the page's workers that are running
    page.workersStarted = 0;
    browser.onEvent(({ method, params, sessionId }) => {
        if (!sessions.has(sessionId)) return;
        if (method === 'Target.detachedFromTarget') {
            page.workers.delete(params.sessionId);
        } else if (method === 'Target.attachedToTarget') {
            // A worker: watch its console too, then let it run.
            const worker = params.sessionId;
            sessions.add(worker);
            if (params.targetInfo.type === 'worker') {
                page.workers.add(worker);
                ++page.workersStarted;
            }
            browser.send('Runtime.enable', {}, worker)
                .then(() => browser.send('Runtime.runIfWaitingForDebugger', {}, worker))
                .catch(() => {});
        } else if (method === 'Runtime.consoleAPICalled' && ['error', 'warning', 'assert'].includes(params.type)) {
            problems.push(`console.${params.type}: ${params.args.map((a) => a.value ?? a.description).join(' ')}`);
        } else if (method === 'Runtime.exceptionThrown') {
            const d = params.exceptionDetails;
            problems.push(`exception: ${d.exception ? d.exception.description : d.text}`);
        } else if (method === 'Log.entryAdded' && ['error', 'warning'].includes(params.entry.level)) {
            problems.push(`${params.entry.level}: ${params.entry.text} ${params.entry.url ?? ''}`.trim());
        }
    });
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    await page.send('Page.enable');
    await page.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: true, flatten: true });
    await page.send('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: mobile ? 2 : 1, mobile });
    if (initScript) await page.send('Page.addScriptToEvaluateOnNewDocument', { source: initScript });
    page.problems = problems;
    page.evaluate = async (expression) => {
        const { result, exceptionDetails } = await page.send('Runtime.evaluate', {
            expression, awaitPromise: true, returnByValue: true, userGesture: false,
        });
        if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
    };
    // Polls expression until it is truthy; its last value, or null after timeoutMs.
    page.waitFor = (expression, timeoutMs) => pollUntil(page.evaluate, expression, timeoutMs);
    page.open = async (url) => {
        const loaded = browser.waitForEvent((m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
            20000, `load of ${url}`);
        await page.send('Page.navigate', { url });
        await loaded;
        if (url.startsWith('http')) await page.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    };
    // True once no worker of the page runs, false if one still does after timeoutMs.
    page.noWorkers = async (timeoutMs = 3000) => {
        const end = Date.now() + timeoutMs;
        while (page.workers.size > 0 && Date.now() < end) await sleep(20);
        return page.workers.size === 0;
    };
    page.key = async (key, code, keyCode, text = undefined) => {
        await page.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode, text });
        await page.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
    };
    page.space = () => page.key(' ', 'Space', 32, ' ');
    page.box = (selector) => page.evaluate(`(() => {
        const r = document.querySelector('tallowmerrin-player').shadowRoot.querySelector('${selector}')
            .getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height };
    })()`);
    // A left click on an element of the player's shadow root, at a fraction
    // of its width (the middle by default).
    page.click = async (selector, fraction = 0.5) => {
        const box = await page.box(selector);
        const x = box.x + box.width * fraction;
        const y = box.y + box.height / 2;
        for (const type of ['mousePressed', 'mouseReleased']) {
            await page.send('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
        }
    };
    return page;
}

const PLAYER = `document.querySelector('tallowmerrin-player')`;
const SHADOW = `${PLAYER}.shadowRoot`;
const text = (selector) => `${SHADOW}.querySelector('${selector}').textContent`;
const hidden = (selector) => `${SHADOW}.querySelector('${selector}').hidden`;
const focused = `(${SHADOW}.activeElement || {}).className`;
const stateIs = (state) => `${PLAYER}.state === '${state}'`;

// The downloaded file, hashed and read here rather than by the page.
async function downloaded(page) {
    const href = await page.evaluate(`${SHADOW}.querySelector('.download').href`);
    const base64 = await page.evaluate(`fetch(${JSON.stringify(href)}).then((r) => r.blob())
        .then((b) => new Promise((resolve) => { const f = new FileReader();
            f.onload = () => resolve(f.result.slice(f.result.indexOf(',') + 1)); f.readAsDataURL(b); }))`);
    const bytes = Buffer.from(base64, 'base64');
    return { bytes, sha256: createHash('sha256').update(bytes).digest('hex') };
}

let trackSamples = null;  // the pinned file's samples, from the first download

// Keyboard: Tab to Play, Enter; the render's progress; the console lines;
// the file, its hash and the download; the audio running; pause and resume
// with Space; seeks with the keys and the mouse, the samples after them;
// ESC; Play again; Stop.
// The media session's handlers and position states, recorded as the page
// sets them, so that the test can call them as media keys would.
const MEDIA_SESSION_SPY = `
window.mediaActions = {};
window.positionStates = [];
const session = navigator.mediaSession;
const setHandler = session.setActionHandler.bind(session);
session.setActionHandler = (action, handler) => { mediaActions[action] = handler; setHandler(action, handler); };
const setPosition = session.setPositionState.bind(session);
session.setPositionState = (state) => { positionStates.push(state); setPosition(state); };`;

async function checkPlayback(browser) {
    const page = await watchedPage(browser, { initScript: MEDIA_SESSION_SPY });
    await page.open(siteUrl);
    check(await page.evaluate(stateIs('idle')) && /^Ready\./.test(await page.evaluate(text('.state'))),
        'the player is idle after loading, and says so', await page.evaluate(text('.state')));
    check(await page.evaluate(hidden('.console-panel')) && await page.evaluate(hidden('.file')),
        'no empty console box and no file before Play');
    check(page.problems.length === 0, 'no console error or warning while loading', page.problems.join('; '));
    await page.evaluate(`window.progress = [];
        window.ends = [];
        window.states = [];
        ${PLAYER}.addEventListener('renderprogress', (e) => progress.push(e.detail));
        ${PLAYER}.addEventListener('statechange', (e) => states.push(e.detail.state));
        ${PLAYER}.addEventListener('playbackend', (e) => ends.push(e.detail.reason));
        window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', (e) => resolve(e.detail)));
        ${RECORDING}`);

    await page.key('Tab', 'Tab', 9);
    if (!check(await page.evaluate(focused) === 'play', 'Tab reaches Play first', await page.evaluate(focused))) {
        return;
    }
    await page.key('Enter', 'Enter', 13, '\r');
    const state = await page.waitFor(`['playing', 'failed'].includes(${PLAYER}.state) && ${PLAYER}.state`,
        RENDER_TIMEOUT_MS);
    if (!check(state === 'playing', 'Enter on Play renders the track and starts playback',
        `state ${state}: ${await page.evaluate(text('.problem'))}`)) {
        return;
    }
    const detail = await page.evaluate('rendered');
    const timings = await page.evaluate(`${PLAYER}.timings`);
    console.log(`     click to first sound ${(timings.started - timings.click).toFixed(0)} ms, the render `
        + `${detail.renderMs.toFixed(0)} ms in ${detail.workers} workers`);
    check(timings.started <= timings.renderEnd || detail.renderMs < 40,
        'the sound started before the render had ended', `started ${(timings.renderEnd - timings.started).toFixed(0)} ms before`);
    check(await page.evaluate(text('.play')) === 'Pause' && await page.evaluate(focused) === 'play',
        'Play became Pause, and keeps the focus');

    const progress = await page.evaluate('progress');
    check(progress.length >= 10 && progress.every((p, k) => k === 0 || p.framesDone > progress[k - 1].framesDone)
        && progress.every((p) => p.frames === FRAMES) && progress.at(-1).framesDone === FRAMES,
        'the render progress rose to the whole track', `${progress.length} reports, last ${JSON.stringify(progress.at(-1))}`);

    const expectedLines = [`${banner} ... done`, `${writing.replace('%s', 'tallowmerrin.wav')}done`, playing, ''];
    const consoleLines = async () => (await page.evaluate(text('.console'))).split('\n');
    check(JSON.stringify(await consoleLines()) === JSON.stringify(expectedLines)
        && (await page.evaluate(text('.console-label'))).includes('program'),
        'the console, labelled as the program\'s, shows its three messages', JSON.stringify(await consoleLines()));

    const shown = await page.waitFor(`/^[0-9a-f]{64}$/.test(${text('.sha256')}) && ${text('.sha256')}`, 10000);
    check(shown === pinned, 'the SHA-256 shown is the pinned one', `${shown}`);
    check((await page.evaluate(text('.verdict'))).includes('the same file'), 'the page says it is the same file');
    const link = await page.evaluate(`(() => { const a = ${SHADOW}.querySelector('.download');
        return { href: a.href, download: a.download, text: a.textContent }; })()`);
    check(link.text === 'Download WAV' && link.download === 'tallowmerrin.wav' && link.href.startsWith('blob:'),
        'a "Download WAV" link to tallowmerrin.wav', JSON.stringify(link));
    const file = await downloaded(page);
    check(file.bytes.length === WAV_BYTES && file.sha256 === pinned, 'the download is the whole file with the pinned hash',
        `${file.bytes.length} bytes, ${file.sha256}`);
    trackSamples = pcm16Channels(new Uint8Array(file.bytes.buffer, file.bytes.byteOffset, file.bytes.length));

    // The audio. Without a sound card, as in CI, headless Chromium plays into
    // a fake output that takes the samples at a device's pace; its log says
    // which output it opened. What is checked either way is that the context
    // runs, that its clock advances with the wall clock, and what the
    // player's output node is handed.
    await page.evaluate(`window.ctx = ${PLAYER}.audioContext; true`);
    const t0 = await page.evaluate('[ctx.currentTime, performance.now()]');
    await sleep(1000);
    const t1 = await page.evaluate('[ctx.currentTime, performance.now()]');
    const audioSeconds = t1[0] - t0[0];
    const wallSeconds = (t1[1] - t0[1]) / 1000;
    check(await page.evaluate('ctx.state') === 'running', 'the AudioContext is running');
    check(audioSeconds > 0.5 * wallSeconds && audioSeconds < 1.5 * wallSeconds, 'its time advances with the wall clock',
        `${audioSeconds.toFixed(3)} s of audio in ${wallSeconds.toFixed(3)} s`);
    const formats = [...browser.log.matchAll(/MakeAudioOutputStream\(.*?format: (\w+)/g)].map((m) => m[1]);
    console.log(`     audio output opened by Chromium: ${formats.length === 0 ? 'none logged'
        : formats.every((f) => f === 'FAKE') ? 'its fake output (no sound device): nothing is heard'
            : `a sound device (${[...new Set(formats)].join(', ')})`}`);
    const time = await page.evaluate(text('.time'));
    check(/^0:0[1-9] \/ 1:08$/.test(time), 'the time is shown beside the buttons', time);
    const slider = await page.evaluate(`(() => { const t = ${SHADOW}.querySelector('.timeline');
        return ['role', 'aria-valuenow', 'aria-valuemax', 'aria-valuetext'].map((a) => t.getAttribute(a)); })()`);
    check(slider[0] === 'slider' && Number(slider[1]) >= 1 && slider[2] === '68'
        && /^\d+ seconds? of 1 minute 8 seconds$/.test(slider[3]),
        'the position is a slider in seconds, read out as time', JSON.stringify(slider));

    // Space pauses; the position holds for a second; Space resumes from it,
    // the recording showing the file's frames on from the pause's fade.
    await page.evaluate('record()');
    await sleep(300);
    // Space is the page's key wherever the focus is not on a control of its own.
    await page.evaluate(`${SHADOW}.activeElement.blur(); true`);
    await page.space();
    check(await page.waitFor(stateIs('paused'), 2000) === true && await page.evaluate(text('.play')) === 'Resume'
        && /^Paused at \d:\d\d\./.test(await page.evaluate(text('.state'))),
        'Space pauses, and the page says where', await page.evaluate(text('.state')));
    await sleep(200);
    const held = await page.evaluate(`${PLAYER}.currentTime`);
    await sleep(1000);
    const still = await page.evaluate(`${PLAYER}.currentTime`);
    check(held > 1 && still === held, 'the position holds for a second', `${held.toFixed(3)} s, then ${still.toFixed(3)} s`);
    await page.space();
    check(await page.waitFor(stateIs('playing'), 2000) === true, 'Space resumes');
    await sleep(600);
    const moved = await page.evaluate(`${PLAYER}.currentTime`);
    check(moved > held + 0.2 && moved < held + 1.5, 'and playback goes on from where it was held',
        `${held.toFixed(3)} s, then ${moved.toFixed(3)} s`);
    const around = exactRuns(decodeRecording(await page.evaluate('recorded()')), trackSamples, 0, 10 * RATE);
    // Two runs of the file: up to the fade, and from the frame after it on.
    check(around.length === 2 && around[1].frame === around[0].frame + around[0].length + FADE_FRAMES
        && around[1].frame === Math.round(held * RATE) && around[1].length > 0.3 * RATE,
        'the output is the file\'s samples up to the pause and from its very frame after Resume',
        JSON.stringify(around.slice(0, 4)));

    // The keys on the bar: Home, then four times 5 s on, each from where
    // playback is by then; the recorded output is the file's from the last
    // seek's frame, just after 20 s, right after the fade.
    await page.evaluate(`${SHADOW}.querySelector('.timeline').focus(); true`);
    await page.key('Home', 'Home', 36);
    for (let k = 0; k < 4; ++k) await page.key('ArrowRight', 'ArrowRight', 39);
    check(Math.abs(await page.evaluate(`${PLAYER}.currentTime`) - 20) < 0.1, 'Home and four right arrows seek to 0:20',
        `${(await page.evaluate(`${PLAYER}.currentTime`)).toFixed(3)} s`);
    await sleep(800);
    const after = exactRuns(decodeRecording(await page.evaluate('recorded()')), trackSamples, 0, 40 * RATE);
    check(endsWithSeek(after, 20 * RATE, 20.1 * RATE, 0.4 * RATE),
        'the output after the seek is the file\'s from the seek\'s frame on, right after the fade, none missing or repeated',
        JSON.stringify(after.slice(-3)));
    // Read with the position at once: the scan above may take seconds on a busy machine, and playback goes on.
    const [elapsedShown, position] = await page.evaluate(`[${text('.elapsed')}, ${PLAYER}.currentTime]`);
    const [minutes, seconds] = elapsedShown.split(':').map(Number);
    check(position >= 20 && Math.abs(60 * minutes + seconds - Math.floor(position)) <= 1, 'and the time says so',
        `${elapsedShown} at ${position.toFixed(2)} s`);
    // The mouse: a click three quarters along the waveform.
    await page.click('.timeline', 0.75);
    const clicked = await page.evaluate(`${PLAYER}.currentTime`);
    check(Math.abs(clicked - 0.75 * FRAMES / RATE) < 0.5, 'a click on the waveform seeks to its place', `${clicked.toFixed(2)} s`);
    // Volume and mute act on the output's gain.
    await page.click('.mute');
    const muted = await page.evaluate(`new Promise((r) => setTimeout(() => r(${PLAYER}.output.gain.value), 150))`);
    await page.click('.mute');
    const unmuted = await page.evaluate(`new Promise((r) => setTimeout(() => r(${PLAYER}.output.gain.value), 150))`);
    check(muted < 0.001 && unmuted > 0.99 && await page.evaluate(`${SHADOW}.querySelector('.mute').getAttribute('aria-pressed')`) === 'false',
        'Mute silences the output and Unmute restores it', `${muted} then ${unmuted}`);

    // What a screen reader finds: every control and picture with a name.
    await page.send('Accessibility.enable');
    const { nodes } = await page.send('Accessibility.getFullAXTree');
    const named = nodes.filter((n) => ['button', 'slider', 'image', 'img', 'status', 'log'].includes(n.role?.value))
        .map((n) => [n.role.value, n.name?.value ?? '']);
    const roles = new Set(named.map(([role]) => role));
    // A status line is read by its content and needs no name of its own.
    check(named.every(([role, name]) => role === 'status' || name.trim() !== '')
        && ['button', 'slider', 'status', 'log'].every((r) => roles.has(r))
        && named.filter(([role]) => role === 'slider').length === 2 && (roles.has('image') || roles.has('img')),
        'every button, slider, picture and log has a name, and there is a status line', JSON.stringify(named));

    // Media keys: the session's title and state, and its handlers as media keys call them.
    const session = await page.evaluate(`({ title: navigator.mediaSession.metadata && navigator.mediaSession.metadata.title,
        state: navigator.mediaSession.playbackState, actions: Object.keys(mediaActions).sort(),
        duration: positionStates.length ? positionStates.at(-1).duration : null })`);
    check(session.title === 'tallowmerrin' && session.state === 'playing'
        && JSON.stringify(session.actions) === '["pause","play","seekbackward","seekforward","seekto","stop"]'
        && Math.abs(session.duration - FRAMES / RATE) < 0.001,
        'the media session: title, playing, its six handlers and the duration', JSON.stringify(session));
    await page.evaluate(`mediaActions.seekto({ action: 'seekto', seekTime: 30 }); true`);
    const seekedTo = await page.evaluate(`${PLAYER}.currentTime`);
    await page.evaluate(`mediaActions.seekbackward({ action: 'seekbackward' }); true`);
    const back = await page.evaluate(`${PLAYER}.currentTime`);
    await page.evaluate(`mediaActions.pause({ action: 'pause' }); true`);
    const paused = await page.evaluate(`[${PLAYER}.state, navigator.mediaSession.playbackState, positionStates.at(-1).position]`);
    await page.evaluate(`mediaActions.play({ action: 'play' }); true`);
    const resumed = await page.evaluate(`${PLAYER}.state`);
    // Playback goes on between the calls, so each step counts from where it was by then.
    check(seekedTo >= 30 && seekedTo < 30.5 && back >= seekedTo - 5 && back < seekedTo - 4.5
        && paused[0] === 'paused' && paused[1] === 'paused'
        && Math.abs(paused[2] - back) < 1 && resumed === 'playing',
        '  seekto 0:30, seekbackward 5 s, pause and play as media keys call them', JSON.stringify([seekedTo, back, paused, resumed]));

    if (screenshotPath) {
        await page.click('.timeline', 0.4);
        await sleep(2000);
        const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
        const png = Buffer.from(data, 'base64');
        writeFileSync(screenshotPath, png);
        check(png.subarray(1, 4).toString() === 'PNG', 'a screenshot while playing', `${screenshotPath}, ${png.length} bytes`);
    }

    const heightBefore = await page.evaluate('document.documentElement.scrollHeight');
    await page.key('Escape', 'Escape', 27);
    check(await page.waitFor(stateIs('stopped'), 2000) === true && /^Stopped\./.test(await page.evaluate(text('.state'))),
        'ESC stops playback, and the page says so', await page.evaluate(text('.state')));
    check(await page.evaluate('ctx.state') === 'closed' && await page.evaluate(`${PLAYER}.audioContext`) === null,
        'the AudioContext is closed');
    check(await page.noWorkers(), 'no worker is left running', `${page.workers.size} of ${page.workersStarted}`);

    // Play again, ten times over: no new render, the same lines, the same page.
    for (let k = 0; k < 10; ++k) {
        await page.click('.play');
        await page.waitFor(stateIs('playing'), 5000);
        await page.click('.stop');
        await page.waitFor(stateIs('stopped'), 2000);
    }
    await page.click('.play');
    check(await page.waitFor(stateIs('playing'), 5000) === true, 'a click on Play plays again');
    check(JSON.stringify(await consoleLines()) === JSON.stringify(expectedLines) && page.workersStarted <= 9,
        'eleven plays later: not rendered again, the console\'s lines as they were', JSON.stringify(await consoleLines()));
    check(await page.evaluate('document.documentElement.scrollHeight') === heightBefore,
        'and the page no taller', `${heightBefore} px`);
    await page.evaluate(`window.ctx = ${PLAYER}.audioContext; true`);
    check(await page.evaluate('ctx.state') === 'running', 'the AudioContext is running again');
    await page.click('.stop');
    check(await page.waitFor(stateIs('stopped'), 2000) === true && await page.evaluate('ctx.state') === 'closed',
        'a click on Stop stops playback and closes the context');

    // The end: seek near it with End and then back a little; finished, and Play again.
    await page.click('.play');
    await page.waitFor(stateIs('playing'), 5000);
    await page.evaluate(`${SHADOW}.querySelector('.timeline').focus(); true`);
    await page.key('End', 'End', 35);
    await page.key('ArrowLeft', 'ArrowLeft', 37);
    check(await page.waitFor(stateIs('finished'), 8000) === true && await page.evaluate(text('.play')) === 'Play again'
        && /^Finished\./.test(await page.evaluate(text('.state'))),
        'at the end: finished, and the button says Play again', await page.evaluate(text('.state')));
    check(await page.evaluate(`${PLAYER}.audioContext`) === null, 'with its context closed');
    await page.click('.play');
    check(await page.waitFor(`${stateIs('playing')} && ${PLAYER}.currentTime < 3`, 5000) === true,
        'Play again plays from the start');
    await page.click('.stop');
    await page.waitFor(stateIs('stopped'), 2000);
    const ends = await page.evaluate('ends');
    check(ends[0] === 'escape' && ends.at(-2) === 'finished' && ends.at(-1) === 'stop' && ends.length === 14,
        'playbackend said why each ended', JSON.stringify(ends));
    check(page.problems.length === 0, 'no console error or warning while playing', page.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// The pinned file from one, two, three and the default number of workers
// (one per processor, at most eight), each hashed here from its download;
// and what the output was handed while the render streamed: the file's
// samples in order, none missing or repeated.
async function checkWorkerCounts(browser) {
    for (const workers of ['1', '2', '3', null]) {
        const page = await watchedPage(browser);
        await page.open(siteUrl);
        const expected = workers ?? String(await page.evaluate('Math.min(8, Math.max(1, navigator.hardwareConcurrency || 1))'));
        const name = `${workers === null ? `the default ${expected}` : workers} worker${expected === '1' ? '' : 's'}`;
        await page.evaluate(`${workers === null ? '' : `${PLAYER}.setAttribute('workers', '${workers}');`}
            window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', (e) => resolve(e.detail)));
            window.recording = new Promise((resolve) => ${PLAYER}.addEventListener('statechange', (e) => {
                if (e.detail.state === 'rendering') resolve(record());
            }, { once: true }));
            ${RECORDING}`);
        await page.click('.play');
        await page.evaluate('recording');
        const detail = await page.evaluate('rendered');
        const file = await downloaded(page);
        check(String(detail.workers) === expected && detail.sha256 === pinned && file.sha256 === pinned,
            `${name}: the pinned file, as shown and as downloaded`,
            `${detail.workers} workers, ${(detail.renderMs / 1000).toFixed(3)} s, ${file.sha256}`);
        await page.waitFor(stateIs('playing'), 5000);
        await sleep(Math.max(1500, 2 * detail.renderMs));
        const runs = exactRuns(decodeRecording(await page.evaluate('recorded()')), trackSamples, 0, 10 * RATE);
        const heard = runs.length === 1 ? runs[0].length / RATE : 0;
        check(runs.length === 1 && heard > Math.min(1, detail.renderMs / 1000),
            `  the output during and after the render: the file's samples in one run`,
            `${JSON.stringify(runs.slice(0, 3))}, ${heard.toFixed(2)} s`);
        await page.key('Escape', 'Escape', 27);
        await page.waitFor(stateIs('stopped'), 2000);
        check(page.problems.length === 0, '  with no console error or warning', page.problems.join('; '));
        await browser.send('Target.closeTarget', { targetId: page.targetId });
    }
}

// ESC before the module is up (its download held back by the test), and
// while the first blocks play and the render goes on: each ends in the idle
// state, with no AudioContext, no file and no worker running.
async function checkEscapeStages(browser) {
    const idle = `${stateIs('idle')} && ${PLAYER}.audioContext === null && ${PLAYER}.sha256 === null
        && ${SHADOW}.querySelector('.file').hidden && ${SHADOW}.querySelector('.download') === null
        && ${hidden('.console-panel')}`;

    const early = await watchedPage(browser);
    await early.send('Fetch.enable', { patterns: [{ urlPattern: '*track.wasm', requestStage: 'Request' }] });
    const held = browser.waitForEvent((m) => m.method === 'Fetch.requestPaused' && m.sessionId === early.sessionId,
        20000, 'the request for track.wasm');
    await early.open(siteUrl);
    const request = await held;
    await early.click('.play');
    await early.waitFor(stateIs('rendering'), 2000);
    await early.key('Escape', 'Escape', 27);
    check(await early.waitFor(idle, 2000) === true && await early.noWorkers(),
        'ESC before the module is up: idle, no AudioContext, no worker', `state ${await early.evaluate(`${PLAYER}.state`)}`);
    check(/^Stopped before the track was rendered/.test(await early.evaluate(text('.state'))), '  and the page says so',
        await early.evaluate(text('.state')));
    await early.send('Fetch.continueRequest', { requestId: request.params.requestId });
    await early.evaluate(`import(new URL('player.js', location.href).href).then((m) => m.trackModule()).then(() => true)`);
    await sleep(200);
    // The page's warm-up of the module may start a worker of its own then,
    // which ends by itself.
    check(await early.evaluate(idle) === true && await early.noWorkers() && early.workersStarted <= 1,
        '  and the module arriving later starts no render', `${early.workersStarted} workers started`);
    check(early.problems.length === 0, '  with no console error or warning', early.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: early.targetId });

    // One worker, and the key as soon as the sound has started, while the
    // rest is being rendered.
    const late = await watchedPage(browser);
    await late.open(siteUrl);
    await late.evaluate(`${PLAYER}.setAttribute('workers', '1');
        window.playingWhileRendering = new Promise((resolve) => ${PLAYER}.addEventListener('statechange', (e) => {
            if (e.detail.state === 'playing') resolve(${text('.state')});
        }));
        true`);
    await late.click('.play');
    const stateLine = await late.evaluate('playingWhileRendering');
    await late.key('Escape', 'Escape', 27);
    check(/rendering the rest/.test(stateLine) && await late.waitFor(idle, 2000) === true && await late.noWorkers(),
        'ESC while the first blocks play and the render goes on: idle, no context, no file, no worker', stateLine);
    check(late.problems.length === 0, '  with no console error or warning', late.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: late.targetId });
}

// Pause pressed before the first sound: the render goes on and the file
// comes, the sound waits at 0:00, and Resume starts it there. With less
// motion asked for, the spectrum is redrawn about twice a second, not with
// every frame of the screen.
async function checkEarlyPauseAndMotion(browser) {
    const page = await watchedPage(browser);
    await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
    await page.open(siteUrl);
    await page.evaluate(`${PLAYER}.setAttribute('workers', '1'); true`);
    await page.click('.play');
    await page.click('.play');
    const paused = await page.evaluate(`[${PLAYER}.state, ${text('.play')}]`);
    const sha = await page.waitFor(`${PLAYER}.sha256`, RENDER_TIMEOUT_MS);
    await sleep(500);
    const held = await page.evaluate(`[${PLAYER}.state, ${PLAYER}.currentTime, ${PLAYER}.timings.started]`);
    check(paused[0] === 'paused' && paused[1] === 'Resume' && sha === pinned && held[0] === 'paused' && held[1] === 0
        && held[2] === null, 'Pause before the first sound: the file is made, the sound waits at 0:00',
        JSON.stringify([paused, held]));
    await page.click('.play');
    const resumed = await page.waitFor(`${stateIs('playing')} && ${PLAYER}.timings.started !== null && ${PLAYER}.currentTime`, 3000);
    check(resumed !== null && resumed < 2, '  and Resume starts it from there', `${resumed}`);
    const frames = await page.evaluate(`new Promise((resolve) => {
        const canvas = ${SHADOW}.querySelector('.spectrum');
        const seen = new Set();
        const end = performance.now() + 2000;
        const look = () => {
            seen.add(canvas.toDataURL());
            if (performance.now() < end) requestAnimationFrame(look);
            else resolve(seen.size);
        };
        look();
    })`);
    check(frames >= 2 && frames <= 7, 'with reduced motion the spectrum changes about twice a second',
        `${frames} pictures in 2 s`);
    await page.key('Escape', 'Escape', 27);
    check(page.problems.length === 0, '  with no console error or warning', page.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// Each state's text at 320, 360 and 1280 px, light and dark: nothing runs
// past the edge, the time and the buttons do not wrap inside themselves.
async function checkLayouts(browser) {
    const expectedText = {
        idle: /^Ready\./, rendering: /^Rendering the first blocks/, playing: /^Playing/,
        paused: /^Paused at/, stopped: /^Stopped\./, finished: /^Finished\./,
    };
    for (const width of [320, 360, 1280]) {
        for (const scheme of ['light', 'dark']) {
            const mobile = width < 400;
            const page = await watchedPage(browser, { width, height: mobile ? 568 : 900, mobile });
            await page.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: scheme }] });
            if (mobile) await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
            await page.open(siteUrl);
            await page.evaluate(`window.seen = [];
                window.measure = (state) => {
                    const boxes = [...${SHADOW}.querySelectorAll('*')].filter((e) => e.getClientRects().length > 0);
                    const right = Math.max(...boxes.map((e) => e.getBoundingClientRect().right));
                    // A button of two lines is over 60 px high.
                    const oneLine = (e) => e.getClientRects().length === 1 && e.getBoundingClientRect().height < 56;
                    seen.push({ state, text: ${text('.state')}, scroll: document.documentElement.scrollWidth,
                        right: Math.ceil(right),
                        whole: ['.time', '.play', '.stop', '.mute'].every((s) => oneLine(${SHADOW}.querySelector(s))),
                        dark: getComputedStyle(document.documentElement).backgroundColor });
                };
                measure('idle');
                ${PLAYER}.addEventListener('statechange', (e) => measure(e.detail.state));
                true`);
            await page.click('.play');
            await page.waitFor(`${stateIs('playing')} && ${PLAYER}.sha256 !== null`, RENDER_TIMEOUT_MS);
            await page.space();
            await page.waitFor(stateIs('paused'), 2000);
            await page.space();
            await page.waitFor(stateIs('playing'), 2000);
            await page.key('Escape', 'Escape', 27);
            await page.waitFor(stateIs('stopped'), 2000);
            await page.click('.play');
            await page.waitFor(stateIs('playing'), 2000);
            await page.evaluate(`${SHADOW}.querySelector('.timeline').focus(); true`);
            await page.key('End', 'End', 35);
            await page.waitFor(stateIs('finished'), 5000);
            const seen = await page.evaluate('seen');
            const wrong = seen.filter((s) => s.scroll > width || s.right > width || !s.whole
                || (expectedText[s.state] && !expectedText[s.state].test(s.text)));
            const states = [...new Set(seen.map((s) => s.state))];
            const background = seen[0].dark;
            const darkShown = /rgb\((\d+)/.exec(background)[1] < 128;
            check(wrong.length === 0 && Object.keys(expectedText).every((s) => states.includes(s))
                && darkShown === (scheme === 'dark'),
                `at ${width} px, ${scheme}: each state said, nothing past the edge or wrapped inside`,
                wrong.length ? JSON.stringify(wrong.slice(0, 2)) : `${states.join(', ')}; ${background}`);
            if (width === 320) {
                const hint = await page.evaluate(`getComputedStyle(${SHADOW}.querySelector('.hint .touch')).display`);
                check(hint !== 'none', '  a touch screen is told what to tap, not about keys', hint);
            }
            check(page.problems.length === 0, '  with no console error or warning', page.problems.join('; '));
            await browser.send('Target.closeTarget', { targetId: page.targetId });
        }
    }
}

// No sound: an AudioContext whose clock never runs (as in Firefox with no
// audio output, where resume() never returns) is made by the test before
// the page's scripts run. The page says so within a second or so.
async function checkNoSound(browser) {
    const page = await watchedPage(browser, { initScript: `
        window.AudioContext = class extends AudioContext {
            constructor(options) {
                super(options);
                super.suspend();
            }
            resume() {
                return new Promise(() => {});
            }
        };` });
    await page.open(siteUrl);
    await page.click('.play');
    const said = await page.waitFor(`/^No sound is coming out/.test(${text('.state')}) && ${text('.state')}`, 4000);
    check(said !== null, 'an audio clock that does not run: "no sound is coming out"', `${said}`);
    await page.key('Escape', 'Escape', 27);
    check(await page.waitFor(`${PLAYER}.audioContext === null`, 2000) === true, '  and ESC still ends it');
    await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// Where the page is not a secure context, browsers give it no audio
// worklets: the same queue plays on the page's thread. Simulated by removing
// AudioWorkletNode before the page's scripts run.
async function checkWithoutWorklets(browser) {
    const page = await watchedPage(browser, { initScript: 'delete window.AudioWorkletNode;' });
    await page.open(siteUrl);
    await page.click('.play');
    const playing = await page.waitFor(stateIs('playing'), RENDER_TIMEOUT_MS);
    await sleep(800);
    const at = await page.evaluate(`${PLAYER}.currentTime`);
    await page.evaluate(`${SHADOW}.activeElement && ${SHADOW}.activeElement.blur(); true`);
    await page.space();
    await page.waitFor(stateIs('paused'), 2000);
    await sleep(300);
    const held = await page.evaluate(`${PLAYER}.currentTime`);
    await sleep(500);
    check(playing === true && at > 0.3 && held >= at && await page.evaluate(`${PLAYER}.currentTime`) === held,
        'without audio worklets it plays on the page\'s thread, and pauses', `${at.toFixed(2)} s, held at ${held.toFixed(2)} s`);
    await page.key('Escape', 'Escape', 27);
    const deprecation = (p) => /ScriptProcessorNode is deprecated/.test(p);
    check(await page.waitFor(stateIs('stopped'), 2000) === true && page.problems.filter((p) => !deprecation(p)).length === 0,
        '  ESC stops it, with no console error but the node\'s deprecation', page.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// Browsers without WebAssembly or Web Audio, simulated by removing them
// before the page's scripts run.
async function checkMissingFeatures(browser) {
    const noWasm = await watchedPage(browser, { initScript: 'delete window.WebAssembly;' });
    await noWasm.open(siteUrl);
    const problem = await noWasm.evaluate(text('.problem'));
    check(await noWasm.evaluate(stateIs('unsupported')) && problem.includes('no WebAssembly')
        && await noWasm.evaluate(`${SHADOW}.querySelector('.play').disabled`),
        'without WebAssembly: a message, and Play disabled', problem);

    const noAudio = await watchedPage(browser, { initScript: 'delete window.AudioContext; delete window.webkitAudioContext;' });
    await noAudio.open(siteUrl);
    const message = await noAudio.evaluate(text('.problem'));
    const button = await noAudio.evaluate(text('.play'));
    check(message.includes('no Web Audio') && button === 'Render', 'without Web Audio: a message, and a Render button',
        `${message} / ${button}`);
    await noAudio.click('.play');
    const sha = await noAudio.waitFor(`/^[0-9a-f]{64}$/.test(${PLAYER}.sha256) && ${PLAYER}.sha256`, RENDER_TIMEOUT_MS);
    check(sha === pinned, 'without Web Audio the file is still rendered, with the pinned hash', `${sha}`);
    check(noWasm.problems.length + noAudio.problems.length === 0, 'no console error or warning on either',
        [...noWasm.problems, ...noAudio.problems].join('; '));
}

// Opened as a file, Chromium runs none of its modules; the page says what
// to do, on the first screen of a small phone. Served, it says nothing of it.
async function checkOpenedAsFile(browser) {
    const page = await watchedPage(browser, { width: 320, height: 568, mobile: true });
    await page.open(pathToFileURL(join(resolve(siteDir), 'index.html')).href);
    const box = await page.waitFor(`(() => { const p = document.getElementById('from-file');
        return !p.hidden && p.getBoundingClientRect().bottom; })()`, 3000);
    check(box !== null && box <= 568, 'opened as a file, the page says to serve it, on the first screen', `bottom ${box}`);
    const served = await watchedPage(browser);
    await served.open(siteUrl);
    check(await served.evaluate(`document.getElementById('from-file').hidden`), '  and served, it does not');
}

const server = await serveFolder(siteDir);
const siteUrl = server.url;
// The log of the audio streams Chromium opens, to say which output played.
const browser = await launchChromium(['--enable-logging=stderr', '--vmodule=media_stream_manager=1']);
try {
    console.log(`     ${browser.version.product}, ${siteUrl}`);
    await checkPlayback(browser);
    if (trackSamples) await checkWorkerCounts(browser);
    await checkEscapeStages(browser);
    await checkEarlyPauseAndMotion(browser);
    await checkLayouts(browser);
    await checkNoSound(browser);
    await checkWithoutWorklets(browser);
    await checkMissingFeatures(browser);
    await checkOpenedAsFile(browser);
} catch (error) {
    check(false, 'the checks ran to the end', error.stack);
} finally {
    await browser.close();
    server.stop();
}
endChecks('the web page');
