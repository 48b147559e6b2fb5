// The web page in headless Chromium, served on 127.0.0.1 and driven through
// the DevTools protocol as a visitor would use it: keyboard and mouse events,
// not calls into the page.
// Usage: node browser_check.js SITE_DIR --expect-sha256 HEX --messages FILE
//        [--screenshot OUT.png]
// FILE holds the program's three console messages, one a line, as the
// program's sources print them. Prints one line a check; exits 1 when any fails.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

import { launchChromium, openPage } from './devtools.js';
import { serveFolder } from './static_server.js';

const WAV_BYTES = 12096044;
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

let failures = 0;
function check(ok, what, detail = '') {
    console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${detail ? ` (${detail})` : ''}`);
    if (!ok) ++failures;
    return ok;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page with its console watched: errors and warnings of the page and of
// its workers, uncaught exceptions, and the browser's own log entries (a
// file that failed to load, a blocked script).
async function watchedPage(browser, initScript = null) {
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
            page.workers.add(worker);
            ++page.workersStarted;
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
    await page.send('Emulation.setDeviceMetricsOverride', { width: 960, height: 900, deviceScaleFactor: 1, mobile: false });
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
    page.waitFor = async (expression, timeoutMs) => {
        const end = Date.now() + timeoutMs;
        for (;;) {
            const value = await page.evaluate(expression);
            if (value) return value;
            if (Date.now() > end) return null;
            await sleep(50);
        }
    };
    page.open = async (url) => {
        const loaded = browser.waitForEvent((m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
            20000, `load of ${url}`);
        await page.send('Page.navigate', { url });
        await loaded;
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
    // A left click at the middle of an element of the player's shadow root.
    page.click = async (selector) => {
        const box = await page.evaluate(`(() => {
            const r = document.querySelector('tallowmerrin-player').shadowRoot.querySelector('${selector}')
                .getBoundingClientRect();
            return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        })()`);
        for (const type of ['mousePressed', 'mouseReleased']) {
            await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
        }
    };
    return page;
}

const PLAYER = `document.querySelector('tallowmerrin-player')`;
const SHADOW = `${PLAYER}.shadowRoot`;
const text = (selector) => `${SHADOW}.querySelector('${selector}').textContent`;
const focused = `(${SHADOW}.activeElement || {}).className`;

// Keyboard: Tab to Play, Enter; the render's progress; the console lines; the
// file, its hash and the download; the audio running; ESC; Play again with
// the mouse; Stop.
async function checkPlayback(browser) {
    const page = await watchedPage(browser);
    await page.open(siteUrl);
    await page.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    check(await page.evaluate(`${PLAYER}.state`) === 'idle', 'the player is idle after loading');
    check(page.problems.length === 0, 'no console error or warning while loading', page.problems.join('; '));
    await page.evaluate(`window.progress = [];
        window.ends = [];
        ${PLAYER}.addEventListener('renderprogress', (e) => progress.push(e.detail));
        ${PLAYER}.addEventListener('playbackend', (e) => ends.push(e.detail.reason)); true`);

    await page.key('Tab', 'Tab', 9);
    if (!check(await page.evaluate(focused) === 'play', 'Tab reaches Play first', await page.evaluate(focused))) {
        return page;
    }
    await page.key('Enter', 'Enter', 13, '\r');
    const started = Date.now();
    const state = await page.waitFor(`['playing', 'failed'].includes(${PLAYER}.state) && ${PLAYER}.state`,
        RENDER_TIMEOUT_MS);
    if (!check(state === 'playing', 'Enter on Play renders the track and starts playback',
        `state ${state}: ${await page.evaluate(text('.problem'))}`)) {
        return page;
    }
    console.log(`     render, write and start took ${((Date.now() - started) / 1000).toFixed(1)} s; `
        + `${await page.evaluate(text('.render-time'))}`);
    check(await page.evaluate(focused) === 'stop', 'the focus moved to Stop when Play was disabled');

    const progress = await page.evaluate('progress');
    const frames = progress.length ? progress.at(-1).frames : 0;
    check(progress.length >= 10 && progress.every((p, k) => k === 0 || p.framesDone > progress[k - 1].framesDone)
        && progress.every((p) => p.frames === 3024000) && progress.at(-1).framesDone === frames,
        'the render progress rose to the whole track', `${progress.length} reports, last ${JSON.stringify(progress.at(-1))}`);

    const lines = (await page.evaluate(text('.console'))).split('\n');
    const expected = [`${banner} ... done`, `${writing.replace('%s', 'tallowmerrin.wav')}done`, playing];
    check(JSON.stringify(lines.slice(0, 3)) === JSON.stringify(expected),
        'the console shows the program\'s three messages', JSON.stringify(lines));

    const shown = await page.waitFor(`/^[0-9a-f]{64}$/.test(${text('.sha256')}) && ${text('.sha256')}`, 10000);
    check(shown === pinned, 'the SHA-256 shown is the pinned one', `${shown}`);
    check((await page.evaluate(text('.verdict'))).includes('the same file'), 'the page says it is the same file');
    const link = await page.evaluate(`(() => { const a = ${SHADOW}.querySelector('.download');
        return { href: a.href, download: a.download, text: a.textContent }; })()`);
    check(link.text === 'Download WAV' && link.download === 'tallowmerrin.wav' && link.href.startsWith('blob:'),
        'a "Download WAV" link to tallowmerrin.wav', JSON.stringify(link));
    // The link's bytes, hashed here rather than by the page.
    const base64 = await page.evaluate(`fetch(${JSON.stringify(link.href)}).then((r) => r.blob())
        .then((b) => new Promise((resolve) => { const f = new FileReader();
            f.onload = () => resolve(f.result.slice(f.result.indexOf(',') + 1)); f.readAsDataURL(b); }))`);
    const file = Buffer.from(base64, 'base64');
    const fileHash = createHash('sha256').update(file).digest('hex');
    check(file.length === WAV_BYTES && fileHash === pinned, 'the download is the whole file with the pinned hash',
        `${file.length} bytes, ${fileHash}`);

    // The audio. Without a sound card, as in CI, headless Chromium plays into
    // a fake output that takes the samples at a device's pace; its log says
    // which output it opened. What is checked either way is that the context
    // runs, that its clock advances with the wall clock, and that the
    // track's signal reaches the player's output node.
    await page.evaluate(`window.ctx = ${PLAYER}.audioContext;
        window.analyser = ctx.createAnalyser(); ${PLAYER}.output.connect(analyser); true`);
    const t0 = await page.evaluate('[ctx.currentTime, performance.now()]');
    await sleep(1000);
    const t1 = await page.evaluate('[ctx.currentTime, performance.now()]');
    const audioSeconds = t1[0] - t0[0];
    const wallSeconds = (t1[1] - t0[1]) / 1000;
    check(await page.evaluate('ctx.state') === 'running', 'the AudioContext is running');
    check(audioSeconds > 0.5 * wallSeconds && audioSeconds < 1.5 * wallSeconds, 'its time advances with the wall clock',
        `${audioSeconds.toFixed(3)} s of audio in ${wallSeconds.toFixed(3)} s`);
    const rms = await page.evaluate(`(() => { const a = new Float32Array(analyser.fftSize);
        analyser.getFloatTimeDomainData(a); return Math.sqrt(a.reduce((s, v) => s + v * v, 0) / a.length); })()`);
    check(rms > 0.01, 'the track\'s signal reaches the output', `RMS ${rms.toFixed(4)} over ${await page.evaluate('analyser.fftSize')} frames`);
    const formats = [...browser.log.matchAll(/MakeAudioOutputStream\(.*?format: (\w+)/g)].map((m) => m[1]);
    console.log(`     audio output opened by Chromium: ${formats.length === 0 ? 'none logged'
        : formats.every((f) => f === 'FAKE') ? 'its fake output (no sound device): nothing is heard'
            : `a sound device (${[...new Set(formats)].join(', ')})`}`);
    const status = await page.evaluate(text('.status-line'));
    const parts = /^(\d+):(\d\d) \/ 1:08 \[(#*)(-*)\] playing$/.exec(status);
    check(parts !== null && Number(parts[1]) * 60 + Number(parts[2]) >= 1 && parts[3].length + parts[4].length === 40,
        'the status line shows the time and the bar', status);

    // What a screen reader gets of the two bars: the DOM's value text, and
    // numbers that mean something without it (seconds, a percentage).
    await page.send('Accessibility.enable');
    const { nodes } = await page.send('Accessibility.getFullAXTree');
    const bars = Object.fromEntries(nodes.filter((n) => n.role && n.role.value === 'progressbar')
        .map((n) => [n.name.value, Object.fromEntries((n.properties || []).map((p) => [p.name, p.value.value])
            .concat([['now', n.value ? n.value.value : null]]))]));
    const playbackBar = bars['Playback position'] || {};
    check(playbackBar.valuemax === 68 && playbackBar.now >= 1 && playbackBar.now <= 68,
        'the playback bar\'s value is in seconds of the track\'s 68', JSON.stringify(playbackBar));
    const valueText = await page.evaluate(`${SHADOW}.querySelector('.bar').getAttribute('aria-valuetext')`);
    check(/^\d+ seconds? of 1 minute 8 seconds$/.test(valueText), 'and its value text is spoken time', valueText);

    if (screenshotPath) {
        await sleep(2000);
        const { data } = await page.send('Page.captureScreenshot', { format: 'png' });
        const png = Buffer.from(data, 'base64');
        writeFileSync(screenshotPath, png);
        check(png.subarray(1, 4).toString() === 'PNG', 'a screenshot while playing', `${screenshotPath}, ${png.length} bytes`);
    }

    await page.key('Escape', 'Escape', 27);
    check(await page.waitFor(`${PLAYER}.state === 'stopped'`, 2000) === true, 'ESC stops playback');
    check(await page.evaluate('ctx.state') === 'closed' && await page.evaluate(`${PLAYER}.audioContext`) === null,
        'the AudioContext is closed');
    check(await page.evaluate(`${SHADOW}.querySelector('.status').hidden`), 'the status line is gone');
    check(await page.evaluate(focused) === 'play', 'the focus is back on Play');
    check(await page.noWorkers(), 'no worker is left running', `${page.workers.size} of ${page.workersStarted}`);

    await page.click('.play');
    check(await page.waitFor(`${PLAYER}.state === 'playing'`, 5000) === true, 'a click on Play plays again');
    const again = (await page.evaluate(text('.console'))).split('\n');
    check(again.filter((l) => l.startsWith(banner)).length === 1 && again.filter((l) => l === playing).length === 2,
        'without rendering again', JSON.stringify(again));
    await page.evaluate(`window.ctx = ${PLAYER}.audioContext; true`);
    check(await page.evaluate('ctx.state') === 'running', 'the AudioContext is running again');
    await page.click('.stop');
    check(await page.waitFor(`${PLAYER}.state === 'stopped'`, 2000) === true, 'a click on Stop stops playback');
    check(await page.evaluate('ctx.state') === 'closed', 'the AudioContext is closed again');
    check(JSON.stringify(await page.evaluate('ends')) === '["escape","stop"]', 'playbackend said why each ended',
        JSON.stringify(await page.evaluate('ends')));
    check(page.problems.length === 0, 'no console error or warning while playing', page.problems.join('; '));
    return page;
}

// ESC during the render; then playback ends by itself when the track plus
// half a second has passed, on the browser's virtual clock: the page's
// timers run through the 69 seconds at once, with no test waiting for them.
async function checkEndsByItself(browser) {
    const page = await watchedPage(browser);
    await page.open(siteUrl);
    await page.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    await page.evaluate(`window.ends = [];
        ${PLAYER}.addEventListener('statechange', (e) => {
            if (e.detail.state === 'playing') window.startedMs = performance.now();
        });
        ${PLAYER}.addEventListener('playbackend', (e) => ends.push([e.detail.reason, performance.now() - startedMs]));
        true`);
    // ESC during the render ends it: no file, no sound, Play again. One
    // worker, and the key once its first blocks are done, so that the
    // render is surely under way.
    await page.evaluate(`${PLAYER}.setAttribute('workers', '1');
        window.firstProgress = new Promise((resolve) => ${PLAYER}.addEventListener('renderprogress', resolve, { once: true }));
        true`);
    await page.click('.play');
    await page.evaluate('firstProgress.then(() => true)');
    await page.key('Escape', 'Escape', 27);
    const cancelled = await page.waitFor(`${PLAYER}.state !== 'rendering' && ${PLAYER}.state`, 5000);
    check(cancelled === 'idle' && await page.evaluate(`${PLAYER}.sha256 === null && ${PLAYER}.audioContext === null`)
        && await page.evaluate(`${SHADOW}.querySelector('.file').hidden`),
        'ESC during the render ends it, with no file and no AudioContext', `state ${cancelled}`);
    check(await page.noWorkers(), 'and no worker is left running', `${page.workers.size} running`);

    await page.click('.play');
    if (!check(await page.waitFor(`${PLAYER}.state === 'playing'`, RENDER_TIMEOUT_MS) === true,
        'a click on Play then renders and plays')) {
        return;
    }
    const advance = async (ms) => {
        const expired = browser.waitForEvent((m) => m.method === 'Emulation.virtualTimeBudgetExpired'
            && m.sessionId === page.sessionId, 30000, 'the end of the virtual time budget');
        await page.send('Emulation.setVirtualTimePolicy', { policy: 'advance', budget: ms });
        await expired;
    };
    const elapsed = await page.evaluate('performance.now() - startedMs');
    await advance(Math.max(0, 69071 - 100 - elapsed));
    const before = await page.evaluate(`[${PLAYER}.state, performance.now() - startedMs]`);
    check(before[0] === 'playing', 'still playing 100 ms before the end of the wait', `${before[1].toFixed(0)} ms`);
    await advance(1000);
    const ends = await page.evaluate('ends');
    check(await page.evaluate(`${PLAYER}.state`) === 'stopped' && ends.length === 1 && ends[0][0] === 'finished'
        && ends[0][1] >= 69071 && ends[0][1] < 69071 + 60,
        'playback ended by itself within a poll of 69,071 ms', JSON.stringify(ends));
    check(page.problems.length === 0, 'no console error or warning there', page.problems.join('; '));
}

// The pinned file from one, two, three and the default number of workers
// (one per processor, at most eight), each hashed here from its download.
async function checkWorkerCounts(browser) {
    for (const workers of ['1', '2', '3', null]) {
        const page = await watchedPage(browser);
        await page.open(siteUrl);
        await page.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
        const expected = workers ?? String(await page.evaluate('Math.min(8, Math.max(1, navigator.hardwareConcurrency || 1))'));
        await page.evaluate(`${workers === null ? '' : `${PLAYER}.setAttribute('workers', '${workers}');`}
            window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', (e) => resolve(e.detail)));
            true`);
        await page.click('.play');
        const detail = await page.evaluate('rendered');
        const href = await page.evaluate(`${SHADOW}.querySelector('.download').href`);
        const base64 = await page.evaluate(`fetch(${JSON.stringify(href)}).then((r) => r.blob())
            .then((b) => new Promise((resolve) => { const f = new FileReader();
                f.onload = () => resolve(f.result.slice(f.result.indexOf(',') + 1)); f.readAsDataURL(b); }))`);
        const fileHash = createHash('sha256').update(Buffer.from(base64, 'base64')).digest('hex');
        check(String(detail.workers) === expected && detail.sha256 === pinned && fileHash === pinned,
            `${workers === null ? `the default ${expected}` : workers} worker${expected === '1' ? '' : 's'}: `
            + 'the pinned file, as shown and as downloaded', `${detail.workers} workers, ${(detail.renderMs / 1000).toFixed(3)} s, ${fileHash}`);
        await page.waitFor(`${PLAYER}.state === 'playing'`, 5000);
        await page.key('Escape', 'Escape', 27);
        await page.waitFor(`${PLAYER}.state === 'stopped'`, 2000);
        check(page.problems.length === 0, '  with no console error or warning', page.problems.join('; '));
        await browser.send('Target.closeTarget', { targetId: page.targetId });
    }
}

// ESC before the module is up (its download held back by the test) and
// between the render and the first sound: each ends in the idle state, with
// no AudioContext, no file and no worker running.
async function checkEscapeStages(browser) {
    const idle = `${PLAYER}.state === 'idle' && ${PLAYER}.audioContext === null && ${PLAYER}.sha256 === null
        && ${SHADOW}.querySelector('.file').hidden && ${SHADOW}.querySelector('.download') === null`;

    const early = await watchedPage(browser);
    await early.send('Fetch.enable', { patterns: [{ urlPattern: '*track.wasm', requestStage: 'Request' }] });
    const held = browser.waitForEvent((m) => m.method === 'Fetch.requestPaused' && m.sessionId === early.sessionId,
        20000, 'the request for track.wasm');
    await early.open(siteUrl);
    await early.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    const request = await held;
    await early.click('.play');
    await early.waitFor(`${PLAYER}.state === 'rendering'`, 2000);
    await early.key('Escape', 'Escape', 27);
    check(await early.waitFor(idle, 2000) === true && await early.noWorkers(),
        'ESC before the module is up: idle, no AudioContext, no worker', `state ${await early.evaluate(`${PLAYER}.state`)}`);
    await early.send('Fetch.continueRequest', { requestId: request.params.requestId });
    await early.evaluate(`import(new URL('player.js', location.href).href).then((m) => m.trackModule()).then(() => true)`);
    await sleep(200);
    // The page's warm-up of the module may start a worker of its own then,
    // which ends by itself.
    check(await early.evaluate(idle) === true && await early.noWorkers() && early.workersStarted <= 1,
        'and the module arriving later starts no render', `${early.workersStarted} workers started`);
    check(early.problems.length === 0, '  with no console error or warning', early.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: early.targetId });

    // The moment between the render and the sound is shorter than a key
    // press can be aimed at from here: the key is sent from the page, by the
    // same listener a real one reaches, as the console says "Writing".
    const late = await watchedPage(browser);
    await late.open(siteUrl);
    await late.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    await late.evaluate(`window.states = [];
        ${PLAYER}.addEventListener('statechange', (e) => states.push(e.detail.state));
        new MutationObserver((changes, observer) => {
            if (!${text('.console')}.includes('Writing')) return;
            observer.disconnect();
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        }).observe(${SHADOW}.querySelector('.console'), { childList: true, characterData: true, subtree: true });
        true`);
    await late.click('.play');
    const ended = await late.waitFor(`states.includes('idle') || states.includes('playing')`, RENDER_TIMEOUT_MS);
    await sleep(300);
    check(ended === true && await late.evaluate(idle) === true
        && JSON.stringify(await late.evaluate('states')) === '["rendering","idle"]' && await late.noWorkers(),
        'ESC between the render and the first sound: idle, no sound, no file, no worker',
        JSON.stringify(await late.evaluate('states')));
    check(late.problems.length === 0, '  with no console error or warning', late.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: late.targetId });
}

// At 360 px, nothing runs past the edge at any stage: the document is as
// wide as the viewport, and so is every box of the player.
async function checkNarrow(browser) {
    const page = await watchedPage(browser);
    await page.send('Emulation.setDeviceMetricsOverride', { width: 360, height: 780, deviceScaleFactor: 2, mobile: true });
    await page.open(siteUrl);
    await page.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    await page.evaluate(`window.widths = [];
        window.measure = (stage) => {
            const right = Math.max(...[...${SHADOW}.querySelectorAll('*')]
                .filter((e) => e.getClientRects().length > 0).map((e) => e.getBoundingClientRect().right));
            widths.push({ stage, scroll: document.documentElement.scrollWidth, right: Math.ceil(right), viewport: innerWidth });
        };
        measure('idle');
        ${PLAYER}.setAttribute('workers', '1');
        ${PLAYER}.addEventListener('renderprogress', () => measure('rendering'));
        ${PLAYER}.addEventListener('statechange', (e) => measure(e.detail.state));
        ${PLAYER}.addEventListener('rendered', () => measure('rendered'));
        window.rendered = new Promise((resolve) => ${PLAYER}.addEventListener('rendered', resolve));
        true`);
    await page.click('.play');
    await page.evaluate('rendered.then(() => true)');
    await sleep(500);
    await page.evaluate(`measure('playing'); true`);
    await page.key('Escape', 'Escape', 27);
    await page.waitFor(`${PLAYER}.state === 'stopped'`, 2000);
    const widths = await page.evaluate('widths');
    // The device's 360 px, not innerWidth, which a mobile viewport widens
    // to whatever its content needs.
    const over = widths.filter((w) => w.scroll > 360 || w.right > 360);
    const stages = [...new Set(widths.map((w) => w.stage))];
    check(over.length === 0 && ['idle', 'rendering', 'playing', 'stopped'].every((s) => stages.includes(s)),
        'at 360 px nothing runs past the edge, idle, rendering, playing and stopped',
        over.length ? JSON.stringify(over.slice(0, 3)) : `${widths.length} measures of ${stages.join(', ')}`);
    check(page.problems.length === 0, '  with no console error or warning', page.problems.join('; '));
    await browser.send('Target.closeTarget', { targetId: page.targetId });
}

// Browsers without WebAssembly or Web Audio, simulated by removing them
// before the page's scripts run.
async function checkMissingFeatures(browser) {
    const noWasm = await watchedPage(browser, 'delete window.WebAssembly;');
    await noWasm.open(siteUrl);
    await noWasm.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    const problem = await noWasm.evaluate(text('.problem'));
    check(await noWasm.evaluate(`${PLAYER}.state`) === 'unsupported' && problem.includes('no WebAssembly')
        && await noWasm.evaluate(`${SHADOW}.querySelector('.play').disabled`),
        'without WebAssembly: a message, and Play disabled', problem);

    const noAudio = await watchedPage(browser, 'delete window.AudioContext; delete window.webkitAudioContext;');
    await noAudio.open(siteUrl);
    await noAudio.waitFor(`customElements.get('tallowmerrin-player') !== undefined`, 10000);
    const message = await noAudio.evaluate(text('.problem'));
    const button = await noAudio.evaluate(text('.play'));
    check(message.includes('no Web Audio') && button === 'Render', 'without Web Audio: a message, and a Render button',
        `${message} / ${button}`);
    await noAudio.click('.play');
    const sha = await noAudio.waitFor(`${PLAYER}.state === 'stopped' && /^[0-9a-f]{64}$/.test(${PLAYER}.sha256)
        && ${PLAYER}.sha256`, RENDER_TIMEOUT_MS);
    check(sha === pinned, 'without Web Audio the file is still rendered, with the pinned hash', `${sha}`);
    check(noWasm.problems.length + noAudio.problems.length === 0, 'no console error or warning on either',
        [...noWasm.problems, ...noAudio.problems].join('; '));
}

// Opened as a file, the page cannot run its scripts; it says what to do.
async function checkOpenedAsFile(browser) {
    const page = await watchedPage(browser);
    await page.open(pathToFileURL(join(resolve(siteDir), 'index.html')).href);
    check(await page.evaluate(`!document.getElementById('from-file').hidden`),
        'opened as a file, the page says to serve it');
}

const server = await serveFolder(siteDir);
const siteUrl = server.url;
// The log of the audio streams Chromium opens, to say which output played.
const browser = await launchChromium(['--enable-logging=stderr', '--vmodule=media_stream_manager=1']);
try {
    console.log(`     ${browser.version.product}, ${siteUrl}`);
    await checkPlayback(browser);
    await checkEndsByItself(browser);
    await checkWorkerCounts(browser);
    await checkEscapeStages(browser);
    await checkNarrow(browser);
    await checkMissingFeatures(browser);
    await checkOpenedAsFile(browser);
} catch (error) {
    check(false, 'the checks ran to the end', error.stack);
} finally {
    await browser.close();
    server.stop();
}
if (failures > 0) console.error(`${failures} check(s) of the web page failed`);
process.exit(failures > 0 ? 1 : 0);
