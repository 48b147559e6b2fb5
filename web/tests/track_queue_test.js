// The queue the audio output plays from: the samples in order as the render
// streams them, pause and seek. Each frame's sample is its own number, so
// that what comes out says which frames were played.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { FADE_FRAMES, TrackQueue } from '../track_queue.js';

const QUANTUM = 128;
const frameValue = (f) => f + 1;  // never 0, which the queue plays as silence
const run = (from, count) => {
    const left = Float32Array.from({ length: count }, (_, k) => frameValue(from + k));
    return [left, left.map((v) => -v)];
};

// Renders quanta and returns the frames heard, as numbers (0 for silence),
// each quantum's result beside.
function listen(queue, quanta) {
    const heard = [];
    const results = [];
    for (let q = 0; q < quanta; ++q) {
        const left = new Float32Array(QUANTUM);
        const right = new Float32Array(QUANTUM);
        results.push(queue.render(left, right));
        for (let k = 0; k < QUANTUM; ++k) {
            assert.ok(right[k] === -left[k], `right is the negated left at ${k}`);
            heard.push(left[k]);
        }
    }
    return { heard, results };
}

const range = (from, count) => Array.from({ length: count }, (_, k) => frameValue(from + k));

test('streamed runs of any length play in order, each frame once, waiting at the edge of the render', () => {
    const frames = 10000;
    const queue = new TrackQueue(frames);
    const heard = [];
    let from = 0;
    let waited = 0;
    queue.play();
    // Runs of uneven length arrive between quanta, sometimes too late.
    for (const length of [300, 0, 77, 4096, 1, 0, 0, 2000, 3526]) {
        if (length > 0) queue.append(from, ...run(from, length));
        from += length;
        const { heard: some, results } = listen(queue, 3);
        heard.push(...some.filter((v) => v !== 0));
        waited += results.filter((r) => r.waiting).length;
    }
    heard.push(...listen(queue, 100).heard.filter((v) => v !== 0));
    assert.deepEqual(heard, range(0, frames));
    assert.ok(waited > 0, 'the queue waited for frames not yet rendered');
    assert.equal(queue.position, frames);
});

test('runs must follow each other and fit the track', () => {
    const queue = new TrackQueue(1000);
    queue.append(0, ...run(0, 500));
    assert.throws(() => queue.append(400, ...run(400, 10)), /frames from 400 arrived where 500 was next/);
    assert.throws(() => queue.append(501, ...run(501, 10)), /where 500 was next/);
    assert.throws(() => queue.append(500, ...run(500, 501)), /does not fit/);
    assert.throws(() => queue.append(500, new Float32Array(3), new Float32Array(2)), /does not fit/);
});

test('pause fades out over played frames, holds, and resume continues at the next frame', () => {
    const queue = new TrackQueue(20000);
    queue.append(0, ...run(0, 20000));
    queue.play();
    listen(queue, 10);
    assert.equal(queue.position, 1280);
    queue.pause();
    const { heard } = listen(queue, 10);
    // The fade: the next FADE_FRAMES frames, softer and softer, then silence.
    for (let k = 0; k < FADE_FRAMES; ++k) {
        assert.equal(heard[k], Math.fround(frameValue(1280 + k) * ((FADE_FRAMES - 1 - k) / FADE_FRAMES)));
    }
    assert.ok(heard.slice(FADE_FRAMES).every((v) => v === 0));
    assert.equal(queue.position, 1280 + FADE_FRAMES);
    assert.equal(queue.playing, false);
    queue.play();
    assert.deepEqual(listen(queue, 2).heard, range(1280 + FADE_FRAMES, 2 * QUANTUM));
});

test('a seek plays the file from that frame: at once when paused, after a fade when playing', () => {
    const frames = 100000;
    const queue = new TrackQueue(frames);
    queue.append(0, ...run(0, frames));
    // Paused (never started): the position moves and playback starts there.
    queue.seek(44100);
    queue.play();
    assert.deepEqual(listen(queue, 1).heard, range(44100, QUANTUM));
    // Playing: the fade's frames go on from where it was, then the new place.
    queue.seek(7);
    const { heard } = listen(queue, 4);
    assert.equal(heard[0], Math.fround(frameValue(44100 + QUANTUM) * ((FADE_FRAMES - 1) / FADE_FRAMES)));
    assert.deepEqual(heard.slice(FADE_FRAMES, FADE_FRAMES + 200), range(7, 200));
    // A seek during a pause's fade pauses there.
    queue.pause();
    queue.seek(60000);
    listen(queue, 4);
    assert.equal(queue.playing, false);
    assert.equal(queue.position, 60000);
    // Out of range: clamped to the track.
    queue.seek(-5);
    assert.equal(queue.position, 0);
    queue.seek(frames + 99);
    assert.equal(queue.position, frames);
});

test('the end is reported once; play after it starts from the beginning', () => {
    const frames = 1000;
    const queue = new TrackQueue(frames);
    queue.append(0, ...run(0, frames));
    queue.seek(900);
    queue.play();
    const { heard, results } = listen(queue, 3);
    assert.deepEqual(heard.slice(0, 100), range(900, 100));
    assert.ok(heard.slice(100).every((v) => v === 0));
    assert.deepEqual(results.map((r) => [r.played, r.ended]), [[100, true], [0, true], [0, true]]);
    queue.ended = false;
    assert.equal(listen(queue, 1).results[0].ended, false);
    queue.play();
    assert.deepEqual(listen(queue, 1).heard, range(0, QUANTUM));
});
