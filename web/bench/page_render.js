// The page's render and its time from the click to the first sound in
// headless Chromium, each time in a new tab whose load has just ended,
// for 1, 2, 4 and the default number of workers, alternately with the same
// module's render on one thread under node, in the same run:
//  - click to sound: from the click on Play to the first quantum the
//    player's audio worklet fills with the track's samples (its message's
//    arrival on the page), the module's compile included when the click
//    comes before it is done;
//  - render: from the first block handed out to the last one written, as
//    the page's finisher worker measures it;
//  - after the first blocks: from the first samples' arrival on the page to
//    the sound.
// Usage: node page_render.js SITE_DIR [RUNS] [--rows] [--workers 1,2,4,default]
// --rows prints one line a tab, "WORKERS CLICK_MS RENDER_MS AFTER_MS DEFAULT"
// (DEFAULT 1 for the page's own choice of workers, else 0), and
// no node runs (bench_render reads them between its native renders).
// Under taskset the browser and its workers share the processors it allows.
import { execFileSync } from 'node:child_process';

import { launchChromium, openPage } from '../tests/devtools.js';
import { serveFolder } from '../tests/static_server.js';

const siteDir = process.argv[2];
const runs = Number(process.argv[3] || 5);
const rowsOnly = process.argv.includes('--rows');
if (!siteDir || !(runs > 0)) {
    console.error('usage: node page_render.js SITE_DIR [RUNS] [--rows]');
    process.exit(2);
}
const listed = process.argv.indexOf('--workers') >= 0 ? process.argv[process.argv.indexOf('--workers') + 1] : null;
const WORKER_COUNTS = (listed || '1,2,4,default').split(',').map((w) => (w === 'default' ? null : w));

async function renderInPage(browser, url, workers) {
    const page = await openPage(browser);
    await page.send('Page.enable');
    const loaded = browser.waitForEvent((m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
        20000, 'the load event');
    await page.send('Page.navigate', { url });
    await loaded;
    const evaluate = async (expression) => {
        const { result, exceptionDetails } = await page.send('Runtime.evaluate', {
            expression, awaitPromise: true, returnByValue: true,
        });
        if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
        return result.value;
    };
    const box = await evaluate(`customElements.whenDefined('tallowmerrin-player').then(() => {
        const player = document.querySelector('tallowmerrin-player');
        ${workers === null ? '' : `player.setAttribute('workers', '${workers}');`}
        window.addEventListener('click', (e) => { window.clickAt = performance.timeOrigin + e.timeStamp; }, true);
        window.started = new Promise((resolve) => player.addEventListener('statechange', (e) => {
            if (e.detail.state === 'playing') resolve();
        }));
        window.rendered = new Promise((resolve) => player.addEventListener('rendered', (e) => resolve(e.detail)));
        const r = player.shadowRoot.querySelector('.play').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })`);
    for (const type of ['mousePressed', 'mouseReleased']) {
        await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
    const figures = await evaluate(`Promise.all([started, rendered]).then(([, detail]) => {
        const { timings } = document.querySelector('tallowmerrin-player');
        return { workers: detail.workers, click: timings.started - clickAt, render: detail.renderMs,
            after: timings.started - timings.firstBlocks };
    })`);
    await browser.send('Target.closeTarget', { targetId: page.targetId });
    return figures;
}

function renderInNode() {
    const script = new URL('../tools/render_in_node.js', import.meta.url).pathname;
    return Number(execFileSync('node', [script, siteDir, '--render-seconds'], { encoding: 'utf8' }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const server = await serveFolder(siteDir);
const browser = await launchChromium();
try {
    // One tab first, unmeasured, warms the browser, the server and the disk cache.
    await renderInPage(browser, server.url, '1');
    const tabs = new Map(WORKER_COUNTS.map((w) => [w, []]));
    const node = [];
    for (let k = 0; k < runs; ++k) {
        for (const workers of WORKER_COUNTS) {
            const figures = await renderInPage(browser, server.url, workers);
            tabs.get(workers).push(figures);
            if (rowsOnly) {
                console.log(`${figures.workers} ${figures.click.toFixed(1)} ${figures.render.toFixed(1)} `
                    + `${figures.after.toFixed(1)} ${workers === null ? 1 : 0}`);
            }
        }
        if (!rowsOnly) node.push(renderInNode());
    }
    if (!rowsOnly) {
        const nodeMs = 1000 * median(node);
        console.log(`The page in headless ${browser.version.product}, medians of ${runs} fresh tabs each, `
            + 'alternately with node:');
        console.log('  workers   click to sound   render   after the first blocks   render / node 1 thread');
        for (const [workers, figures] of tabs) {
            const count = workers ?? `${figures[0].workers} (default)`;
            const ms = (key) => median(figures.map((f) => f[key]));
            console.log(`  ${String(count).padEnd(12)} ${ms('click').toFixed(0).padStart(8)} ms ${ms('render').toFixed(0).padStart(6)} ms`
                + ` ${ms('after').toFixed(1).padStart(18)} ms ${(ms('render') / nodeMs).toFixed(2).padStart(16)} x`);
        }
        console.log(`  the module under node ${process.version}, one thread, no workers: ${nodeMs.toFixed(0)} ms\n`);
    }
} finally {
    await browser.close();
    server.stop();
}
