// What the player's output node is handed, recorded in the page by a
// worklet of the test's own, and compared with the file's samples; for the
// browser checks of Chromium and Firefox alike.

const FRAMES = 3024000;
// The frames the player fades out over when it pauses or seeks.
export const FADE_FRAMES = 220;

// The test's recorder: every quantum its input gets, both channels, posted
// to the page, which keeps them until the test asks.
const RECORDER = `class Recorder extends AudioWorkletProcessor {
    process(inputs) {
        const input = inputs[0];
        if (input.length >= 2) this.port.postMessage([input[0].slice(), input[1].slice()]);
        return true;
    }
}
registerProcessor('test-recorder', Recorder);`;

// In the page: window.record() connects a recorder behind the player's
// output (resolves once it runs); window.recorded() returns what it got
// since, as base64 of left's floats then right's, and starts afresh.
export const RECORDING = `
window.record = async () => {
    const player = document.querySelector('tallowmerrin-player');
    const ctx = player.audioContext;
    const url = URL.createObjectURL(new Blob([${JSON.stringify(RECORDER)}], { type: 'text/javascript' }));
    await ctx.audioWorklet.addModule(url);
    const node = new AudioWorkletNode(ctx, 'test-recorder', { numberOfInputs: 1, numberOfOutputs: 1,
        channelCount: 2, channelCountMode: 'explicit', channelInterpretation: 'discrete' });
    const silent = ctx.createGain();
    silent.gain.value = 0;
    node.connect(silent).connect(ctx.destination);
    window.quanta = [];
    await new Promise((resolve) => {
        node.port.onmessage = ({ data }) => {
            quanta.push(data);
            resolve();
        };
        player.output.connect(node);
    });
    quanta = [];
    return true;
};
window.recorded = () => {
    const n = quanta.reduce((s, q) => s + q[0].length, 0);
    const both = new Float32Array(2 * n);
    let at = 0;
    for (const [l] of quanta) { both.set(l, at); at += l.length; }
    for (const [, r] of quanta) { both.set(r, at); at += r.length; }
    quanta = [];
    const bytes = new Uint8Array(both.buffer);
    let s = '';
    for (let k = 0; k < bytes.length; k += 0x8000) s += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
    return btoa(s);
};
true`;

export function decodeRecording(base64) {
    const bytes = Buffer.from(base64, 'base64');
    const floats = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    const n = floats.length / 2;
    return { left: floats.subarray(0, n), right: floats.subarray(n) };
}

// The runs of the recording that are the file's samples exactly: from each
// point where WINDOW frames that are not silence match the file at a frame
// in [lo, hi), as far as they go on matching. Returns [{at, frame, length}].
const WINDOW = 64;
export function exactRuns(rec, file, lo = 0, hi = FRAMES) {
    const runs = [];
    const [fl, fr] = file.channels;
    const matchesAt = (at, frame) => {
        for (let k = 0; k < WINDOW; ++k) {
            if (rec.left[at + k] !== fl[frame + k] || rec.right[at + k] !== fr[frame + k]) return false;
        }
        return true;
    };
    for (let at = 0; at + WINDOW <= rec.left.length; ) {
        let loud = false;
        for (let k = 0; k < WINDOW && !loud; ++k) loud = rec.left[at + k] !== 0 || rec.right[at + k] !== 0;
        let frame = -1;
        if (loud) {
            for (let f = lo; f + WINDOW <= Math.min(hi, FRAMES) && frame < 0; ++f) {
                if (rec.left[at] === fl[f] && rec.right[at] === fr[f] && matchesAt(at, f)) frame = f;
            }
        }
        if (frame < 0) {
            ++at;
            continue;
        }
        let length = 0;
        while (at + length < rec.left.length && frame + length < FRAMES
            && rec.left[at + length] === fl[frame + length] && rec.right[at + length] === fr[frame + length]) ++length;
        runs.push({ at, frame, length });
        at += length;
    }
    return runs;
}


// Whether runs end with a seek heard as it should be: the last run starts at
// a frame in [lo, hi), lasts more than minLength frames, and comes right
// after the fade that ends the run before it, none missing or repeated.
export function endsWithSeek(runs, lo, hi, minLength) {
    if (runs.length < 2) return false;
    const [before, from] = runs.slice(-2);
    return from.frame >= lo && from.frame < hi && from.length > minLength
        && from.at === before.at + before.length + FADE_FRAMES;
}
