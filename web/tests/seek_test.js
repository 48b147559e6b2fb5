// Where the bar, the keys and the media keys move the position to.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { frameAtPoint, frameAtSeconds, frameForKey } from '../seek.js';

const FRAMES = 3024000;
const RATE = 44100;

test('a point of the bar, from its left edge to its right, clamped outside it', () => {
    const cases = [
        // [x, left, width, frame]
        [100, 100, 400, 0],
        [300, 100, 400, FRAMES / 2],
        [500, 100, 400, FRAMES],
        [50, 100, 400, 0],
        [900, 100, 400, FRAMES],
        [101, 100, 400, Math.round(FRAMES / 400)],
        [300, 100, 0, 0],  // a bar not laid out
    ];
    for (const [x, left, width, frame] of cases) assert.equal(frameAtPoint(x, left, width, FRAMES), frame, `x ${x}`);
});

test('keys: arrows by five seconds, pages by a tenth, Home and End, clamped; others do not seek', () => {
    const cases = [
        ['ArrowRight', 0, 5 * RATE],
        ['ArrowUp', 10 * RATE, 15 * RATE],
        ['ArrowLeft', 10 * RATE, 5 * RATE],
        ['ArrowDown', 3 * RATE, 0],
        ['ArrowRight', FRAMES - RATE, FRAMES],
        ['PageUp', 0, FRAMES / 10],
        ['PageDown', FRAMES / 20, 0],
        ['Home', 12345, 0],
        ['End', 12345, FRAMES],
        [' ', 12345, null],
        ['a', 12345, null],
    ];
    for (const [key, position, frame] of cases) {
        assert.equal(frameForKey(key, position, FRAMES, RATE), frame, `${key} at ${position}`);
    }
});

test('a media session time in seconds, clamped; none for a time that is not a number', () => {
    assert.equal(frameAtSeconds(34.5, FRAMES, RATE), 34.5 * RATE);
    assert.equal(frameAtSeconds(-1, FRAMES, RATE), 0);
    assert.equal(frameAtSeconds(1000, FRAMES, RATE), FRAMES);
    assert.equal(frameAtSeconds(NaN, FRAMES, RATE), null);
    assert.equal(frameAtSeconds(undefined, FRAMES, RATE), null);
});
