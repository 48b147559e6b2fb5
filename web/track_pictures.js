// The player's two pictures: the whole track's waveform, drawn from the
// rendered samples as they come, with the played part in the accent colour
// and a playhead; and a spectrum of what the output plays now.

// The waveform keeps the loudest sample of each of this many runs of frames.
export const PEAK_BUCKETS = 2048;

// The peak of the samples from `from` on, left and right, into peaks, whose
// buckets each cover frames / peaks.length frames of the track.
export function addPeaks(peaks, frames, from, left, right) {
    const buckets = peaks.length;
    for (let k = 0; k < left.length; ++k) {
        const bucket = Math.min(buckets - 1, Math.floor(((from + k) * buckets) / frames));
        const peak = Math.max(Math.abs(left[k]), Math.abs(right[k]));
        if (peak > peaks[bucket]) peaks[bucket] = peak;
    }
}

function colours(canvas) {
    const style = getComputedStyle(canvas);
    return {
        played: style.getPropertyValue('--accent').trim() || '#8a4b08',
        ink: style.color,
    };
}

// A canvas sized to its box in device pixels; its 2D context, or null when
// it is not shown.
function sized(canvas) {
    const ratio = globalThis.devicePixelRatio || 1;
    const width = Math.round(canvas.clientWidth * ratio);
    const height = Math.round(canvas.clientHeight * ratio);
    if (width === 0 || height === 0) return null;
    if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
    }
    return canvas.getContext('2d');
}

export class Waveform {
    constructor(canvas) {
        this.canvas = canvas;
        this.peaks = null;
        this.frames = 0;
    }

    begin(frames) {
        this.frames = frames;
        this.peaks = new Float32Array(PEAK_BUCKETS);
    }

    clear() {
        this.peaks = null;
        this.draw(0, 0);
    }

    add(from, left, right) {
        if (this.peaks) addPeaks(this.peaks, this.frames, from, left, right);
    }

    // played and rendered are the parts of the track, 0 to 1, played and
    // rendered so far.
    draw(played, rendered) {
        const g = sized(this.canvas);
        if (!g) return;
        const { width, height } = this.canvas;
        const { played: accent, ink } = colours(this.canvas);
        g.clearRect(0, 0, width, height);
        const middle = height / 2;
        // The rendered part's line under the bars, the rest a thin dotted one.
        g.fillStyle = ink;
        g.globalAlpha = 0.25;
        g.fillRect(0, middle - 0.5, width, 1);
        g.globalAlpha = 1;
        if (this.peaks) {
            const ratio = globalThis.devicePixelRatio || 1;
            const bar = Math.max(1, Math.round(2 * ratio));
            const playedX = played * width;
            for (let x = 0; x < width * rendered; x += bar + 1) {
                const first = Math.floor((x / width) * PEAK_BUCKETS);
                const last = Math.max(first + 1, Math.floor(((x + bar) / width) * PEAK_BUCKETS));
                let peak = 0;
                for (let b = first; b < last && b < PEAK_BUCKETS; ++b) peak = Math.max(peak, this.peaks[b]);
                const h = Math.max(1, peak * (height - 4));
                g.fillStyle = x < playedX ? accent : ink;
                g.globalAlpha = x < playedX ? 1 : 0.45;
                g.fillRect(x, middle - h / 2, bar, h);
            }
            g.globalAlpha = 1;
        }
        // The playhead.
        const head = Math.min(width - 2, Math.max(0, Math.round(played * width) - 1));
        g.fillStyle = accent;
        g.fillRect(head, 0, Math.max(2, Math.round(globalThis.devicePixelRatio || 1) * 2), height);
    }
}

// The analyser's spectrum now, as bars over a logarithmic scale of
// frequency from 40 Hz to 16 kHz.
const SPECTRUM_BARS = 48;
let spectrumData = null;

export function drawSpectrum(canvas, analyser) {
    const g = sized(canvas);
    if (!g) return;
    if (!spectrumData || spectrumData.length !== analyser.frequencyBinCount) {
        spectrumData = new Uint8Array(analyser.frequencyBinCount);
    }
    analyser.getByteFrequencyData(spectrumData);
    const { width, height } = canvas;
    const { played: accent } = colours(canvas);
    g.clearRect(0, 0, width, height);
    g.fillStyle = accent;
    const nyquist = analyser.context.sampleRate / 2;
    const bins = spectrumData.length;
    const barWidth = width / SPECTRUM_BARS;
    for (let k = 0; k < SPECTRUM_BARS; ++k) {
        const low = 40 * Math.pow(400, k / SPECTRUM_BARS);
        const high = 40 * Math.pow(400, (k + 1) / SPECTRUM_BARS);
        const first = Math.floor((low / nyquist) * bins);
        const last = Math.max(first + 1, Math.ceil((high / nyquist) * bins));
        let level = 0;
        for (let b = first; b < last && b < bins; ++b) level = Math.max(level, spectrumData[b]);
        const h = Math.max(1, (level / 255) * height);
        g.fillRect(k * barWidth + 1, height - h, Math.max(1, barWidth - 2), h);
    }
}
