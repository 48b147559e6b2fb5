// The page's playback wait on a clock that the test moves.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PlaybackWait, POLL_INTERVAL_MS, playbackWaitMs } from '../playback_wait.js';

const TRACK_MS = 68571;

// A clock whose time moves only when advance() runs the timer's polls.
function fakeClock() {
    const clock = {
        nowMs: 1000,
        timer: null,
        cancelled: 0,
        now: () => clock.nowMs,
        every(ms, poll) {
            assert.equal(clock.timer, null, 'one timer at a time');
            clock.timer = { ms, poll, next: clock.nowMs + ms };
            return clock.timer;
        },
        cancel(timer) {
            if (timer === clock.timer) clock.timer = null;
            ++clock.cancelled;
        },
        // Moves the time on by ms, running each poll that falls due.
        advance(ms) {
            const end = clock.nowMs + ms;
            while (clock.timer && clock.timer.next <= end) {
                clock.nowMs = clock.timer.next;
                clock.timer.next += clock.timer.ms;
                clock.timer.poll();
            }
            clock.nowMs = end;
        },
    };
    return clock;
}

function startWait() {
    const clock = fakeClock();
    const polls = [];
    const ends = [];
    const wait = new PlaybackWait({
        trackMs: TRACK_MS,
        clock,
        onPoll: (elapsedMs) => polls.push(elapsedMs),
        onEnd: (reason) => ends.push(reason),
    });
    wait.start();
    return { clock, polls, ends, wait };
}

test('the wait is the track plus half a second, polled every 30 ms', () => {
    assert.equal(playbackWaitMs(TRACK_MS), 69071);
    const { clock, polls, ends } = startWait();
    assert.equal(clock.timer.ms, POLL_INTERVAL_MS);
    assert.equal(POLL_INTERVAL_MS, 30);
    clock.advance(69070);
    assert.deepEqual(ends, [], 'not ended 1 ms before the wait is over');
    assert.equal(polls[0], 0);
    assert.ok(polls.every((ms, k) => k === 0 || ms - polls[k - 1] === 30));
    clock.advance(30);
    assert.deepEqual(ends, ['finished']);
    assert.equal(clock.timer, null, 'no poll after the end');
    // The poll at 69060 ms (2302 x 30) still showed the status; the next,
    // at 69090 ms, the first at or past 69071, ended the wait.
    assert.equal(polls.at(-1), 69060);
    assert.equal(clock.cancelled, 1);
});

test('stop ends the wait at once, once, with its reason', () => {
    for (const reason of ['stop', 'escape']) {
        const { clock, ends, wait } = startWait();
        clock.advance(5000);
        wait.stop(reason);
        wait.stop('stop');
        clock.advance(100000);
        assert.deepEqual(ends, [reason]);
        assert.equal(clock.timer, null);
    }
});
