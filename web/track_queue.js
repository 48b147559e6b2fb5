// The track as the audio output plays it: the samples arrive in order, a
// run of frames at a time, while the render goes on, and are played from a
// position that pause and seek move. Used by playback_processor.js on the
// audio thread (and by the page where it has no audio worklets); plain
// arrays in and out, so that it runs and is tested under node too.

// A pause, and a seek while playing, first fades out over this many frames
// (5 ms), which are played; the frames after them are the file's own again.
export const FADE_FRAMES = 220;

export class TrackQueue {
    constructor(frames) {
        this.frames = frames;
        this.left = new Float32Array(frames);
        this.right = new Float32Array(frames);
        this.available = 0;  // the frames from 0 on that have arrived
        this.position = 0;   // the next frame to play
        this.playing = false;
        this.fadeLeft = 0;   // frames of a fade-out still to play
        this.after = null;   // at its end: {pause} or {seek: frame}
        this.ended = false;
    }

    // The frames from `from` on, which must follow those that arrived before.
    append(from, left, right) {
        if (from !== this.available) throw new Error(`frames from ${from} arrived where ${this.available} was next`);
        if (left.length !== right.length || from + left.length > this.frames) {
            throw new Error(`a run of ${left.length} and ${right.length} frames from ${from} does not fit the track`);
        }
        this.left.set(left, from);
        this.right.set(right, from);
        this.available += left.length;
    }

    play() {
        if (this.position >= this.frames) this.position = 0;
        this.playing = true;
        this.ended = false;
        if (this.after && this.after.pause) this.after = null;
    }

    pause() {
        if (!this.playing) return;
        if (this.fadeLeft === 0) this.fadeLeft = FADE_FRAMES;
        this.after = { pause: true };
    }

    // Clamped to the track; frames beyond those that arrived are waited for.
    seek(frame) {
        const to = Math.max(0, Math.min(this.frames, Math.floor(frame)));
        this.ended = false;
        if (!this.playing || this.position >= this.available) {
            this.position = to;
            this.fadeLeft = 0;
            this.after = this.after && this.after.pause ? this.after : null;
            return;
        }
        if (this.fadeLeft === 0) this.fadeLeft = FADE_FRAMES;
        this.after = this.after && this.after.pause ? { pause: true, seek: to } : { seek: to };
    }

    // Fills outLeft and outRight (of one length) with what plays next and
    // returns {played, waiting, ended}: the track's frames played, whether it
    // waited for frames not yet rendered, and whether its end was reached.
    render(outLeft, outRight) {
        const n = outLeft.length;
        let k = 0;
        let played = 0;
        let waiting = false;
        while (k < n && this.playing) {
            if (this.position >= this.frames) {
                this.playing = false;
                this.ended = true;
                break;
            }
            if (this.position >= this.available) {
                waiting = true;
                if (this.fadeLeft > 0) this.finishFade();
                break;
            }
            if (this.fadeLeft > 0) {
                const gain = (this.fadeLeft - 1) / FADE_FRAMES;
                outLeft[k] = this.left[this.position] * gain;
                outRight[k] = this.right[this.position] * gain;
                ++this.position;
                ++played;
                ++k;
                if (--this.fadeLeft === 0) this.finishFade();
                continue;
            }
            const run = Math.min(n - k, this.available - this.position);
            outLeft.set(this.left.subarray(this.position, this.position + run), k);
            outRight.set(this.right.subarray(this.position, this.position + run), k);
            this.position += run;
            played += run;
            k += run;
        }
        outLeft.fill(0, k);
        outRight.fill(0, k);
        if (this.position >= this.frames && this.playing && this.fadeLeft === 0) {
            this.playing = false;
            this.ended = true;
        }
        return { played, waiting, ended: this.ended };
    }

    finishFade() {
        this.fadeLeft = 0;
        const after = this.after || {};
        this.after = null;
        if (after.seek !== undefined) this.position = after.seek;
        if (after.pause) this.playing = false;
    }
}
