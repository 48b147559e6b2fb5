// Renders the track with the web page's WebAssembly module under node, as the
// page does: in worker threads running the page's own render_worker.js, the
// module compiled once and handed to each; then writes the WAV file.
// Usage: node render_in_node.js SITE_DIR OUT.wav [--workers N] [--level L] [--expect-sha256 HEX]
//        (N by default as the page picks it for this machine's processors;
//        L a vector level the workers run, proven or not, by default the
//        one the module picks)
//        node render_in_node.js SITE_DIR --render-seconds [--level L]
// With --expect-sha256 the exit status is 1 when the file's SHA-256 differs,
// or when the hash the workers computed is not that of the bytes they sent;
// always when the samples streamed for playback during the render are not
// the file's, in order, each frame once.
// --render-seconds prints the seconds the module's render took on this one
// thread, every block mixed and finished in turn as the page's single worker
// does (without the worker's copies into the file's bytes), and writes
// nothing.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { availableParallelism } from 'node:os';
import { join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { Worker } from 'node:worker_threads';

import { defaultWorkerCount, renderInWorkers } from '../track_render.js';

function fail(message) {
    console.error(`render_in_node: ${message}`);
    process.exit(1);
}

const args = process.argv.slice(2);
if (args.length < 2) {
    console.error('usage: node render_in_node.js SITE_DIR OUT.wav [--workers N] [--level L] [--expect-sha256 HEX]'
        + ' | SITE_DIR --render-seconds [--level L]');
    process.exit(2);
}
const siteDir = resolve(args[0]);
const option = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : null);
const expected = option('--expect-sha256');
const level = option('--level');
const count = option('--workers') === null ? defaultWorkerCount(availableParallelism()) : Number(option('--workers'));
if (!(Number.isInteger(count) && count >= 1)) fail(`not a worker count: ${option('--workers')}`);
const compiled = new WebAssembly.Module(readFileSync(join(siteDir, 'track.wasm')));

// The render on this thread: every block mixed, then finished, in order.
async function renderSeconds() {
    const createTrackModule = createRequire(import.meta.url)(join(siteDir, 'track.js'));
    const module = await createTrackModule({
        instantiateWasm: (imports, receive) => {
            receive(new WebAssembly.Instance(compiled, imports), compiled);
            return {};
        },
        print: () => {},
        printErr: () => {},
    });
    if (level !== null) {
        // As the workers do (render_worker.js, useLevel).
        const room = module._track_level_name_room();
        module.HEAPU8.fill(0, room, room + 32);
        module.HEAPU8.set(new TextEncoder().encode(level).subarray(0, 31), room);
        if (!module._track_use_level()) fail(`no vector level named ${level} runs here`);
    }
    const start = performance.now();
    if (!module._track_finish_start()) fail('error: out of memory');
    for (let block = 0, blocks = module._track_blocks(); block < blocks; ++block) {
        module._track_mix_block(block);
        module._track_finish_block(block);
    }
    module._track_finish_end();
    return (performance.now() - start) / 1000;
}

if (args[1] === '--render-seconds') {
    console.log((await renderSeconds()).toFixed(4));
    process.exit(0);
}

// A worker thread that looks to the page's code like a Web Worker.
function createWorker() {
    const thread = new Worker(new URL('./node_worker.cjs', import.meta.url), { workerData: { siteDir } });
    const worker = {
        postMessage: (message, transfer) => thread.postMessage(message, transfer),
        terminate: () => thread.terminate(),
        onmessage: null,
        onerror: null,
    };
    thread.on('message', (data) => worker.onmessage && worker.onmessage({ data }));
    thread.on('error', (error) => worker.onerror && worker.onerror({ message: error.message }));
    return worker;
}

// The runs of samples streamed during the render, as playback takes them.
const runs = [];
const onBlocks = (from, left, right) => runs.push({ from, left, right });

const start = performance.now();
let rendered, file;
try {
    rendered = await renderInWorkers({ module: compiled, count, createWorker, onBlocks, level });
    file = await rendered.file;
} catch (error) {
    fail(error.message);
}
const seconds = (performance.now() - start) / 1000;
writeFileSync(args[1], file.wav);
const sha256 = createHash('sha256').update(file.wav).digest('hex');
console.log(`${args[1]}: ${file.wav.byteLength} bytes, SHA-256 ${sha256}, rendered by ${count} worker`
    + `${count === 1 ? '' : 's'} in ${(rendered.renderMs / 1000).toFixed(3)} s (${seconds.toFixed(3)} s in all)`);
if (file.sha256 !== sha256) fail(`the workers' SHA-256 ${file.sha256} is not that of the bytes they sent`);
// The samples for playback are the file's own: each 16-bit sample over 32768.
const view = new DataView(file.wav.buffer, file.wav.byteOffset, file.wav.byteLength);
for (let f = 0; f < rendered.frames; f += 997) {
    if (rendered.left[f] !== view.getInt16(44 + 4 * f, true) / 32768
        || rendered.right[f] !== view.getInt16(46 + 4 * f, true) / 32768) {
        fail(`the samples for playback differ from the file's at frame ${f}`);
    }
}
// And so are the runs streamed before them: from frame 0 on, each where the
// one before it ended, to the last frame.
let next = 0;
for (const { from, left, right } of runs) {
    if (from !== next || left.length !== right.length || left.length === 0) {
        fail(`a run of ${left.length} streamed frames began at ${from} where ${next} was next`);
    }
    for (let k = 0; k < left.length; ++k) {
        if (left[k] !== view.getInt16(44 + 4 * (from + k), true) / 32768
            || right[k] !== view.getInt16(46 + 4 * (from + k), true) / 32768) {
            fail(`the streamed samples differ from the file's at frame ${from + k}`);
        }
    }
    next = from + left.length;
}
if (next !== rendered.frames) fail(`the streamed samples ended at frame ${next} of ${rendered.frames}`);
console.log(`streamed: ${runs.length} runs in order, the file's ${next} frames, the first ${runs[0].left.length}`);
if (expected !== null && sha256 !== expected) fail(`DIFFERENT BYTES: ${sha256} (pinned ${expected})`);
