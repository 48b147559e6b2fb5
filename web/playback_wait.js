// The wait of the program's playback stage: a poll every 30 ms until the
// track plus half a second has passed since playback started, or until it is
// stopped (the Stop button, ESC). The clock is a parameter, so that the wait
// can be tested without waiting.

export const POLL_INTERVAL_MS = 30;

// The track plus half a second, as the program waits: 69071 ms for 68571.
export function playbackWaitMs(trackMs) {
    return trackMs + 500;
}

// The page's clock: milliseconds since an arbitrary origin, and a repeating timer.
export const browserClock = {
    now: () => performance.now(),
    every: (ms, poll) => setInterval(poll, ms),
    cancel: (timer) => clearInterval(timer),
};

export class PlaybackWait {
    // onPoll(elapsedMs) at every poll before the end; onEnd(reason) once,
    // with 'finished' when the wait has run its length, else stop's reason.
    constructor({ trackMs, onPoll, onEnd, clock = browserClock }) {
        this.waitMs = playbackWaitMs(trackMs);
        this.onPoll = onPoll;
        this.onEnd = onEnd;
        this.clock = clock;
        this.timer = null;
        this.startMs = 0;
        this.ended = false;
    }

    start() {
        this.startMs = this.clock.now();
        this.timer = this.clock.every(POLL_INTERVAL_MS, () => this.poll());
        this.onPoll(0);
    }

    elapsedMs() {
        return this.clock.now() - this.startMs;
    }

    poll() {
        if (this.ended) return;
        const elapsed = this.elapsedMs();
        if (elapsed >= this.waitMs) this.end('finished');
        else this.onPoll(elapsed);
    }

    stop(reason) {
        if (!this.ended) this.end(reason);
    }

    end(reason) {
        this.ended = true;
        this.clock.cancel(this.timer);
        this.timer = null;
        this.onEnd(reason);
    }
}
