// The page's choice of worker count, and what renderInWorkers does with its
// workers when the render is stopped or fails, with workers that only
// record what they are told (the render itself is tested under node and in
// Chromium with the real ones).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { MAX_WORKERS, defaultWorkerCount, renderInWorkers, workerCount } from '../track_render.js';

test('one worker per processor, at least one, at most the cap; an asked count within bounds wins', () => {
    const cases = [
        // [asked, hardwareConcurrency, workers]
        [null, 1, 1],
        [null, 2, 2],
        [null, 15, MAX_WORKERS],
        [null, undefined, 1],  // a browser that does not say
        [null, 0, 1],
        ['3', 15, 3],
        ['1', 15, 1],
        [String(MAX_WORKERS), 1, MAX_WORKERS],
        ['0', 4, 4],
        [String(MAX_WORKERS + 1), 4, 4],
        ['2.5', 4, 4],
        ['many', 4, 4],
        ['', 4, 4],
    ];
    for (const [asked, processors, workers] of cases) {
        assert.equal(workerCount(asked, processors), workers, `asked ${asked}, ${processors} processors`);
    }
    assert.equal(defaultWorkerCount(6), 6);
});

// Workers that record their messages and whether they were terminated; the
// test plays the finisher's part by calling reply on the first.
function fakeWorkers() {
    const made = [];
    const createWorker = () => {
        const worker = {
            messages: [],
            terminated: false,
            postMessage(message) {
                this.messages.push(message);
            },
            terminate() {
                this.terminated = true;
            },
            reply(data) {
                this.onmessage({ data });
            },
        };
        made.push(worker);
        return worker;
    };
    return { made, createWorker };
}

test('the finisher gets a port to each mixer, the mixers start after its first blocks; samples, file, every worker ended', async () => {
    const { made, createWorker } = fakeWorkers();
    const stages = [];
    const progress = [];
    const blocks = [];
    const samples = renderInWorkers({
        module: 'compiled', count: 3, createWorker,
        onStage: (stage) => stages.push(stage), onProgress: (done, frames) => progress.push([done, frames]),
        onBlocks: (from, left) => blocks.push([from, left]),
    });
    assert.equal(made.length, 1);
    const [finisher] = made;
    assert.equal(finisher.messages[0].role, 'finisher');
    assert.equal(finisher.messages[0].ports.length, 2);
    finisher.reply({ type: 'stage', stage: 'rendering', frames: 100 });
    finisher.reply({ type: 'blocks', from: 0, left: 'first', right: 'first' });
    assert.equal(made.length, 3);
    const mixers = made.slice(1);
    assert.ok(mixers.every((m) => m.messages[0].role === 'mixer' && m.messages[0].module === 'compiled'));
    finisher.reply({ type: 'blocks', from: 10, left: 'next', right: 'next' });
    assert.equal(made.length, 3, 'the mixers are started once');
    assert.deepEqual(blocks, [[0, 'first'], [10, 'next']]);
    finisher.reply({ type: 'progress', framesDone: 50 });
    finisher.reply({ type: 'stage', stage: 'writing' });
    finisher.reply({ type: 'samples', left: 'L', right: 'R', frames: 100 });
    const rendered = await samples;
    assert.deepEqual([rendered.left, rendered.right], ['L', 'R']);
    assert.deepEqual(stages, ['rendering', 'writing']);
    assert.deepEqual(progress, [[50, 100]]);
    assert.equal(finisher.terminated, false, 'the finisher still hashes the file');
    finisher.reply({ type: 'file', wav: 'bytes', sha256: 'hash' });
    assert.deepEqual(await rendered.file, { wav: 'bytes', sha256: 'hash' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.ok(made.every((w) => w.terminated), 'every worker ended');
    closePorts(made);
});

// The channels' ports, which would otherwise keep node running.
function closePorts(workers) {
    for (const { messages: [start] } of workers) {
        (start.ports ?? [start.port]).forEach((port) => port.close());
    }
}

test('a stop before the samples, or one after them before the file, stops and ends every worker', async () => {
    for (const when of ['before the samples', 'before the file']) {
        const { made, createWorker } = fakeWorkers();
        const abort = new AbortController();
        const samples = renderInWorkers({ module: 'compiled', count: 2, createWorker, signal: abort.signal });
        made[0].reply({ type: 'blocks', from: 0, left: [], right: [] });
        let file = null;
        if (when === 'before the file') {
            made[0].reply({ type: 'samples', frames: 1 });
            ({ file } = await samples);
        }
        abort.abort();
        await assert.rejects(file ?? samples, { name: 'AbortError' }, when);
        assert.ok(made.every((w) => w.terminated && w.messages.some((m) => m.type === 'stop')), when);
        closePorts(made);
    }
});

test('a worker that fails ends the render with its message, and all the workers', async () => {
    const { made, createWorker } = fakeWorkers();
    const samples = renderInWorkers({ module: 'compiled', count: 2, createWorker });
    made[0].reply({ type: 'blocks', from: 0, left: [], right: [] });
    made[1].reply({ type: 'failed', message: 'error: out of memory' });
    await assert.rejects(samples, { message: 'error: out of memory' });
    assert.ok(made.every((w) => w.terminated));
    closePorts(made);
});
