// The page's status line against the terminal's (tests/status_line_test.cpp,
// the rows of a terminal wide enough for the whole bar).
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clockText, spokenTime, statusLineText } from '../status_line.js';

const TRACK_MS = 68571;

test('the terminal status line, cell for cell', () => {
    const cases = [
        [0, true, `0:00 / 1:08 [${'-'.repeat(40)}] playing`],
        [34285, true, `0:34 / 1:08 [${'#'.repeat(19)}${'-'.repeat(21)}] playing`],
        [61000, true, `1:01 / 1:08 [${'#'.repeat(35)}${'-'.repeat(5)}] playing`],
        [68571, true, `1:08 / 1:08 [${'#'.repeat(40)}] playing`],
        // The last half second of the wait, and a browser whose audio is not running.
        [69071, false, `1:08 / 1:08 [${'#'.repeat(40)}] no sound`],
    ];
    for (const [elapsedMs, sound, text] of cases) {
        assert.equal(statusLineText(elapsedMs, TRACK_MS, sound), text, `${elapsedMs} ms`);
    }
});

test('clock and spoken times', () => {
    assert.equal(clockText(0), '0:00');
    assert.equal(clockText(59999), '0:59');
    assert.equal(clockText(600000), '10:00');
    assert.equal(spokenTime(0, TRACK_MS), '0 seconds of 1 minute 8 seconds');
    assert.equal(spokenTime(61000, TRACK_MS), '1 minute 1 second of 1 minute 8 seconds');
    assert.equal(spokenTime(120000, 150000), '2 minutes of 2 minutes 30 seconds');
    assert.equal(spokenTime(99999, TRACK_MS), '1 minute 8 seconds of 1 minute 8 seconds');
});
