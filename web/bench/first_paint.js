// How soon the page paints, loaded in headless Chromium from Python's static
// file server on 127.0.0.1 with the browser's cache off, each load in a new
// tab, alternately with a page of one heading and one line from a server of
// its own: the least any page takes on this machine. One load of each before
// the measured ones warms the browser and the servers.
// Usage: node first_paint.js SITE_DIR [LOADS]
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { launchChromium, openPage } from '../tests/devtools.js';
import { serveFolder } from '../tests/static_server.js';

const BARE_PAGE = '<!doctype html><html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,">'
    + '<title>bare</title></head><body><h1>tallowmerrin</h1><p>One line of text.</p></body></html>';

const siteDir = process.argv[2];
const loads = Number(process.argv[3] || 11);
if (!siteDir || !(loads > 0)) {
    console.error('usage: node first_paint.js SITE_DIR [LOADS]');
    process.exit(2);
}

// Milliseconds from the start of navigation: first paint, first contentful
// paint, the player's controls drawn (for the page with the player), and the
// load event.
async function loadOnce(browser, url, player) {
    const page = await openPage(browser);
    await page.send('Page.enable');
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', { cacheDisabled: true });
    const loaded = browser.waitForEvent((m) => m.method === 'Page.loadEventFired' && m.sessionId === page.sessionId,
        20000, 'the load event');
    await page.send('Page.navigate', { url });
    await loaded;
    // Paint times are reported once the frame is presented, which may be
    // after the load event: an observer waits for them.
    const { result } = await page.send('Runtime.evaluate', {
        awaitPromise: true,
        returnByValue: true,
        expression: `Promise.all([
            new Promise((resolve) => {
                const seen = {};
                const observer = new PerformanceObserver((list) => {
                    for (const e of list.getEntries()) seen[e.name] = e.startTime;
                    if (seen['first-contentful-paint'] !== undefined) {
                        observer.disconnect();
                        resolve(seen);
                    }
                });
                observer.observe({ type: 'paint', buffered: true });
            }),
            ${player ? "customElements.whenDefined('tallowmerrin-player')" : 'Promise.resolve()'}
                // Two frames after the element is defined: its controls are on screen.
                .then(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(
                    () => resolve(performance.now()))))),
        ]).then(([paint, controls]) => ({ fp: paint['first-paint'], fcp: paint['first-contentful-paint'], controls,
            load: performance.getEntriesByType('navigation')[0].loadEventStart }))`,
    });
    await browser.send('Target.closeTarget', { targetId: page.targetId });
    return result.value;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const bareDir = mkdtempSync(join(tmpdir(), 'tallowmerrin-bare-page-'));
writeFileSync(join(bareDir, 'index.html'), BARE_PAGE);
const server = await serveFolder(siteDir);
const bareServer = await serveFolder(bareDir);
const browser = await launchChromium();
try {
    await loadOnce(browser, server.url, true);
    await loadOnce(browser, bareServer.url, false);
    const runs = [];
    const bareRuns = [];
    for (let k = 0; k < loads; ++k) {
        runs.push(await loadOnce(browser, server.url, true));
        bareRuns.push(await loadOnce(browser, bareServer.url, false));
    }
    const row = (label, key, from = runs) => {
        const values = from.map((r) => r[key]);
        if (values.some((v) => typeof v !== 'number')) throw new Error(`no ${label} time: ${JSON.stringify(from)}`);
        console.log(`  ${label.padEnd(48)}: ${median(values).toFixed(1).padStart(6)} ms  `
            + `(${Math.min(...values).toFixed(1)} to ${Math.max(...values).toFixed(1)})`);
    };
    console.log(`The web page from ${server.url} in headless ${browser.version.product}, cache off,`);
    console.log(`medians of ${loads} loads (fastest to slowest):`);
    row('first paint', 'fp');
    row('first contentful paint', 'fcp');
    row('player\'s controls on screen', 'controls');
    row('load event', 'load');
    row('first paint of the bare page', 'fp', bareRuns);
    console.log('');
} finally {
    await browser.close();
    server.stop();
    bareServer.stop();
    rmSync(bareDir, { recursive: true, force: true });
}
