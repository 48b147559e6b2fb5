// How long the page's worker takes to render the track in headless
// Chromium, each time in a new tab after a click on Play, alternately with
// the same module's render under node, in the same run: the render alone,
// as the page reports it, without loading or compiling the module.
// Usage: node page_render.js SITE_DIR [RUNS]
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

import { launchChromium, openPage } from '../tests/devtools.js';
import { serveFolder } from '../tests/static_server.js';

const siteDir = process.argv[2];
const runs = Number(process.argv[3] || 5);
if (!siteDir || !(runs > 0)) {
    console.error('usage: node page_render.js SITE_DIR [RUNS]');
    process.exit(2);
}

async function renderInPage(browser, url) {
    const page = await openPage(browser);
    await page.send('Page.enable');
    const loaded = browser.waitForEvent((m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
        20000, 'the load event');
    await page.send('Page.navigate', { url });
    await loaded;
    const evaluate = async (expression) => (await page.send('Runtime.evaluate', {
        expression, awaitPromise: true, returnByValue: true,
    })).result.value;
    const box = await evaluate(`customElements.whenDefined('tallowmerrin-player').then(() => {
        const player = document.querySelector('tallowmerrin-player');
        window.rendered = new Promise((resolve) => player.addEventListener('rendered', (e) => resolve(e.detail)));
        const r = player.shadowRoot.querySelector('.play').getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    })`);
    for (const type of ['mousePressed', 'mouseReleased']) {
        await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
    }
    const detail = await evaluate('rendered');
    await browser.send('Target.closeTarget', { targetId: page.targetId });
    return detail.renderMs / 1000;
}

function renderInNode() {
    const script = new URL('../tools/render_in_node.js', import.meta.url).pathname;
    return Number(execFileSync('node', [script, join(siteDir, 'track.js'), '--render-seconds'], { encoding: 'utf8' }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const server = await serveFolder(siteDir);
const browser = await launchChromium();
try {
    const page = [];
    const node = [];
    for (let k = 0; k < runs; ++k) {
        page.push(await renderInPage(browser, server.url));
        node.push(renderInNode());
    }
    const row = (label, seconds, note = '') =>
        console.log(`  ${label.padEnd(48)}: ${seconds.toFixed(3).padStart(7)} s${note}`);
    console.log(`The page's render, one thread, medians of ${runs} runs, alternately:`);
    row(`in the worker, headless ${browser.version.product}`, median(page),
        `  (${(median(page) / median(node)).toFixed(2)} x node)`);
    row(`the same module under node ${process.version}`, median(node));
    console.log('');
} finally {
    await browser.close();
    server.stop();
}
