// The player's times, as shown and as spoken.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clockText, spokenTime } from '../status_line.js';

const TRACK_MS = 68571;

test('clock and spoken times', () => {
    assert.equal(clockText(0), '0:00');
    assert.equal(clockText(59999), '0:59');
    assert.equal(clockText(600000), '10:00');
    assert.equal(spokenTime(0, TRACK_MS), '0 seconds of 1 minute 8 seconds');
    assert.equal(spokenTime(61000, TRACK_MS), '1 minute 1 second of 1 minute 8 seconds');
    assert.equal(spokenTime(120000, 150000), '2 minutes of 2 minutes 30 seconds');
    assert.equal(spokenTime(99999, TRACK_MS), '1 minute 8 seconds of 1 minute 8 seconds');
});
