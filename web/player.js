// <tallowmerrin-player>: the console program in a page. Play renders the
// track in workers (WebAssembly), shows the program's messages, plays the
// WAV file's own 16-bit samples through Web Audio until the track plus half
// a second has passed, or Stop or ESC, and offers the file for download
// beside its SHA-256. See docs/web.md for embedding it.
import { PlaybackWait } from './playback_wait.js';
import { spokenTime, statusLineText } from './status_line.js';
import { compileModule, renderInWorkers, workerCount } from './track_render.js';

// The program's three messages, as it prints them.
export const BANNER = 'Rendering tallwomerrin ... produced with native code c++ by kest^sprindlet';
export const WAV_NAME = 'tallowmerrin.wav';
const RENDER_DONE = ' ... done\n';
const WRITING = (path) => `Writing ${path}... `;
const WRITE_DONE = 'done\n';
const PLAYING = 'Playing... press ESC to stop.\n';

// What this browser lacks of what the player needs: [] when nothing.
export function missingFeatures(scope = globalThis) {
    const missing = [];
    if (typeof scope.WebAssembly !== 'object' || typeof scope.WebAssembly.instantiate !== 'function') {
        missing.push('WebAssembly');
    }
    if (typeof scope.Worker !== 'function') missing.push('Web Workers');
    if (!audioContextClass(scope)) missing.push('Web Audio');
    return missing;
}

function audioContextClass(scope = globalThis) {
    return scope.AudioContext || scope.webkitAudioContext || null;
}

function hex(bytes) {
    return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

// The SHA-256 of bytes in hex, by WebCrypto; null where the page has none
// (it is given only to secure contexts: https, or a server on this machine).
export async function sha256Hex(bytes) {
    const subtle = globalThis.crypto && globalThis.crypto.subtle;
    if (!subtle) return null;
    return hex(await subtle.digest('SHA-256', bytes));
}

// The module, compiled once for the page and every render's workers; a
// failed load is tried again on the next call.
let compiledModule = null;

export function trackModule() {
    if (!compiledModule) {
        compiledModule = compileModule(new URL('./track.wasm', import.meta.url));
        compiledModule.catch(() => {
            compiledModule = null;
        });
    }
    return compiledModule;
}

// Compiles the module and has a worker run a few blocks of it once, so that
// the first render runs on the engine's optimized code (render_worker.js's
// warm); resolves when done, whether or not it could be.
let warmedUp = null;

export function warmUp() {
    if (!warmedUp) {
        warmedUp = trackModule().then((module) => new Promise((resolve) => {
            const worker = new Worker(new URL('./render_worker.js', import.meta.url));
            const done = () => {
                worker.terminate();
                resolve();
            };
            worker.onmessage = done;
            worker.onerror = (event) => {
                event.preventDefault();
                done();
            };
            worker.postMessage({ type: 'warm', module });
        })).catch(() => {
            warmedUp = null;
        });
    }
    return warmedUp;
}

// Renders the track in workers (workers of them; by default one per
// processor, at most eight) and resolves, as soon as the samples for
// playback are there, to {left, right, frames, sampleRate, trackMs,
// renderMs, renderEnd, file}, file being a promise of {wav (Uint8Array of the
// whole file), sha256}. onStage(stage, info) is called with 'rendering' and
// 'writing', onProgress(framesDone, frames) during the render. signal (an
// AbortSignal) ends the workers and rejects with an AbortError.
export async function renderTrack({ onStage = () => {}, onProgress = () => {}, signal = null, workers = null } = {}) {
    const stopped = () => new DOMException('the render was stopped', 'AbortError');
    if (signal && signal.aborted) throw stopped();
    // A stop while the module is still on its way ends the wait for it.
    const module = await new Promise((resolve, reject) => {
        const abort = () => reject(stopped());
        if (signal) signal.addEventListener('abort', abort, { once: true });
        trackModule().then(resolve, (error) => reject(new Error(`the module could not be loaded: ${error.message}`)))
            .finally(() => signal && signal.removeEventListener('abort', abort));
    });
    const workerUrl = new URL('./render_worker.js', import.meta.url);
    const count = workerCount(workers, navigator.hardwareConcurrency);
    const rendered = await renderInWorkers({
        module,
        count,
        createWorker: () => {
            try {
                return new Worker(workerUrl);
            } catch (error) {
                throw new Error(location.protocol === 'file:'
                    ? 'the page must come from a web server (make web-serve): browsers run no worker for a file'
                    : `the render worker could not start: ${error.message}`);
            }
        },
        onStage,
        onProgress,
        signal,
    });
    return { ...rendered, workers: count };
}

const TEMPLATE = `
<div class="controls">
  <button type="button" class="play">Play</button>
  <button type="button" class="stop" disabled aria-keyshortcuts="Escape">Stop</button>
  <span class="hint">Stop or <kbd>Esc</kbd> ends playback.</span>
</div>
<p class="problem" role="alert" hidden></p>
<div class="render" hidden>
  <label><span class="render-label">Rendering</span>
    <progress class="render-progress" max="100" value="0"></progress></label>
  <span class="render-percent" aria-hidden="true"></span>
</div>
<pre class="console" role="log" aria-label="Program output"></pre>
<div class="status" hidden>
  <div class="bar" role="progressbar" aria-label="Playback position" aria-valuemin="0"><div class="fill"></div></div>
  <pre class="status-line" aria-hidden="true"></pre>
</div>
<div class="file" hidden>
  <p><span class="download-slot"></span> <span class="size"></span></p>
  <p>SHA-256 <code class="sha256"></code> <span class="verdict"></span></p>
  <p class="render-time"></p>
</div>`;

export class TallowmerrinPlayer extends HTMLElement {
    static get observedAttributes() {
        return ['expected-sha256'];
    }

    constructor() {
        super();
        const root = this.attachShadow({ mode: 'open' });
        root.innerHTML = `<link rel="stylesheet" href="${new URL('./player.css', import.meta.url).href}">${TEMPLATE}`;
        const $ = (selector) => root.querySelector(selector);
        this.ui = {
            play: $('.play'), stop: $('.stop'), problem: $('.problem'),
            render: $('.render'), renderLabel: $('.render-label'), renderProgress: $('.render-progress'),
            renderPercent: $('.render-percent'), console: $('.console'),
            status: $('.status'), bar: $('.bar'), fill: $('.fill'), statusLine: $('.status-line'),
            file: $('.file'), downloadSlot: $('.download-slot'), size: $('.size'), sha: $('.sha256'),
            verdict: $('.verdict'), renderTime: $('.render-time'),
        };
        this.ui.play.addEventListener('click', () => this.play());
        this.ui.stop.addEventListener('click', () => this.stop());
        this.onKey = (event) => {
            if (event.key === 'Escape' || event.key === 'Esc') this.stop('escape');
        };
        this._state = 'idle';
        // {left, right, frames, sampleRate, trackMs, renderMs, renderEnd, workers,
        //  buffer, wav, blob, url, sha256}
        this.track = null;
        this.abort = null;      // ends a render under way, until its sound starts
        this.context = null;    // the AudioContext of the current playback
        this.gain = null;
        this.source = null;
        this.wait = null;
        this.timings = null;    // {renderEnd, started} of the last playback, in ms since the epoch
        this.missing = missingFeatures();
        if (this.missing.includes('WebAssembly') || this.missing.includes('Web Workers')) {
            this.problem(`This browser has no ${this.missing.join(' and no ')}, which the page needs to `
                + 'render the track. A current browser has them.');
            this.ui.play.disabled = true;
            this.setState('unsupported');
        } else if (this.missing.includes('Web Audio')) {
            this.problem('This browser has no Web Audio, so it cannot play the track here; '
                + 'Render still makes the file to download.');
            this.ui.play.textContent = 'Render';
        }
    }

    // The module is compiled and warmed up once the page is idle, so that
    // Play finds it ready.
    connectedCallback() {
        if (this._state === 'unsupported') return;
        const soon = globalThis.requestIdleCallback || ((callback) => setTimeout(callback, 0));
        soon(() => warmUp());
    }

    attributeChangedCallback() {
        if (this.track && this.track.sha256) this.showVerdict();
    }

    // 'idle', 'rendering', 'playing', 'stopped' (after playback), 'failed' or 'unsupported'.
    get state() {
        return this._state;
    }

    // The rendered file's SHA-256 in hex, once known.
    get sha256() {
        return this.track ? this.track.sha256 : null;
    }

    // The whole WAV file, once rendered.
    get wavBlob() {
        return this.track ? this.track.blob : null;
    }

    // The AudioContext while the track plays, and the node its sound passes
    // through on the way to the speakers, for a page that analyses or routes it.
    get audioContext() {
        return this.context;
    }

    get output() {
        return this.gain;
    }

    // Renders the track when it is not yet rendered, then plays it. Call it
    // from a user's click or key press: browsers start audio only then.
    async play() {
        if (this._state === 'rendering' || this._state === 'playing' || this._state === 'unsupported') return;
        this.problem('');
        const AudioContextClass = audioContextClass();
        if (AudioContextClass) this.context = createContext(AudioContextClass);
        if (!this.track) {
            // Stop and ESC end it until the sound starts.
            this.abort = new AbortController();
            const { signal } = this.abort;
            this.setState('rendering');
            try {
                await this.renderOnce(signal);
                if (signal.aborted) throw new DOMException('the render was stopped', 'AbortError');
            } catch (error) {
                this.abort = null;
                this.track = null;
                this.closeContext();
                this.ui.render.hidden = true;
                if (error.name === 'AbortError') {
                    this.print('\n');
                    this.setState('idle');
                } else {
                    this.print(`\nerror: ${error.message.replace(/^error: /, '')}\n`);
                    this.problem(`The track could not be made: ${error.message}`);
                    this.setState('failed');
                }
                return;
            }
            this.abort = null;
        }
        if (!this.context) {
            this.setState('stopped');
            return;
        }
        try {
            this.startPlayback();
        } catch (error) {
            this.closeContext();
            this.problem(`The track could not be played: ${error.message}`);
            this.setState('failed');
        }
    }

    // Ends playback, or the render under way. reason is passed on in the
    // playbackend event ('stop' by default, 'escape' for the key).
    stop(reason = 'stop') {
        if (this._state === 'rendering' && this.abort) this.abort.abort();
        else if (this._state === 'playing' && this.wait) this.wait.stop(reason);
    }

    // Resolves once the samples are there; the file and its hash follow.
    async renderOnce(signal) {
        this.ui.render.hidden = false;
        this.ui.renderLabel.textContent = 'Rendering';
        this.showRenderProgress(0, 1);
        let progressShown = 0;
        const rendered = await renderTrack({
            signal,
            workers: this.getAttribute('workers'),
            onStage: (stage) => {
                if (stage === 'rendering') {
                    this.print(BANNER);
                } else if (stage === 'writing') {
                    this.print(RENDER_DONE);
                    this.print(WRITING(WAV_NAME));
                    this.ui.renderLabel.textContent = 'Writing';
                }
            },
            onProgress: (framesDone, frames) => {
                // Every other report (some 65,000 frames) is plenty for the bar.
                if (progressShown++ % 2 !== 0 && framesDone !== frames) return;
                this.showRenderProgress(framesDone, frames);
                this.dispatchEvent(new CustomEvent('renderprogress', { detail: { framesDone, frames } }));
            },
        });
        this.ui.render.hidden = true;
        // The finisher wrote each block into the file as it went: it is whole.
        this.print(WRITE_DONE);
        const { left, right, frames, sampleRate, trackMs, renderMs, renderEnd, workers, file } = rendered;
        const track = {
            left, right, frames, sampleRate, trackMs, renderMs, renderEnd, workers,
            buffer: null, wav: null, blob: null, url: null, sha256: null,
        };
        this.track = track;
        file.then(({ wav, sha256 }) => {
            if (this.track !== track) return;
            track.wav = wav;
            track.blob = new Blob([wav], { type: 'audio/wav' });
            track.url = URL.createObjectURL(track.blob);
            track.sha256 = sha256;
            this.showFile();
            this.showVerdict();
            this.dispatchEvent(new CustomEvent('rendered', {
                detail: { sha256, bytes: wav.byteLength, renderMs, workers },
            }));
        }, () => {});
    }

    startPlayback() {
        const { trackMs } = this.track;
        // The file's own samples, as the worker read them from it, once; an
        // AudioBuffer may be played by later contexts too.
        if (!this.track.buffer) {
            const { left, right, frames, sampleRate } = this.track;
            const buffer = this.context.createBuffer(2, frames, sampleRate);
            buffer.copyToChannel(left, 0);
            buffer.copyToChannel(right, 1);
            this.track.buffer = buffer;
            this.track.left = null;
            this.track.right = null;
        }
        this.gain = this.context.createGain();
        this.gain.connect(this.context.destination);
        this.source = this.context.createBufferSource();
        this.source.buffer = this.track.buffer;
        this.source.connect(this.gain);
        this.source.start();
        this.timings = { renderEnd: this.track.renderEnd, started: performance.timeOrigin + performance.now() };
        this.print(PLAYING);
        this.ui.bar.setAttribute('aria-valuemax', String(Math.floor(trackMs / 1000)));
        this.ui.status.hidden = false;
        this.setState('playing');
        this.wait = new PlaybackWait({
            trackMs,
            onPoll: (elapsedMs) => this.showStatus(elapsedMs),
            onEnd: (reason) => this.endPlayback(reason),
        });
        this.wait.start();
    }

    endPlayback(reason) {
        try {
            this.source.stop();
        } catch {
            // it had ended already
        }
        this.source = null;
        this.wait = null;
        this.closeContext();
        // As on the terminal, the status line goes when playback ends.
        this.ui.status.hidden = true;
        this.setState('stopped');
        this.dispatchEvent(new CustomEvent('playbackend', { detail: { reason } }));
    }

    closeContext() {
        if (this.context && this.context.state !== 'closed') this.context.close().catch(() => {});
        this.context = null;
        this.gain = null;
    }

    // Play is enabled when Stop is not. A focused button that is disabled
    // hands the focus to the other, so that a keyboard user stays on the
    // controls: Enter on Play, then Enter again on Stop.
    setState(state) {
        this._state = state;
        const busy = state === 'rendering' || state === 'playing';
        const { play, stop } = this.ui;
        const focused = this.shadowRoot.activeElement;
        play.disabled = busy || state === 'unsupported';
        stop.disabled = !busy;
        if (focused === play && play.disabled && !stop.disabled) stop.focus();
        if (focused === stop && stop.disabled && !play.disabled) play.focus();
        if (busy) document.addEventListener('keydown', this.onKey);
        else document.removeEventListener('keydown', this.onKey);
        this.dispatchEvent(new CustomEvent('statechange', { detail: { state } }));
    }

    print(text) {
        this.ui.console.append(text);
    }

    problem(text) {
        this.ui.problem.textContent = text;
        this.ui.problem.hidden = text === '';
    }

    showRenderProgress(framesDone, frames) {
        // A percentage, as the text beside it says, rather than frames.
        this.ui.renderProgress.value = (100 * framesDone) / frames;
        const percent = `${Math.floor((100 * framesDone) / frames)} %`;
        this.ui.renderPercent.textContent = percent;
        this.ui.renderProgress.setAttribute('aria-valuetext', percent);
    }

    showStatus(elapsedMs) {
        const { trackMs } = this.track;
        const shown = Math.min(elapsedMs, trackMs);
        const sound = this.context !== null && this.context.state === 'running';
        this.ui.statusLine.textContent = statusLineText(elapsedMs, trackMs, sound);
        this.ui.fill.style.width = `${(100 * shown) / trackMs}%`;
        // Whole seconds, which a screen reader that ignores the value text
        // reads as they are.
        this.ui.bar.setAttribute('aria-valuenow', String(Math.floor(shown / 1000)));
        this.ui.bar.setAttribute('aria-valuetext', spokenTime(elapsedMs, trackMs));
    }

    // The download link is made only now that its file exists.
    showFile() {
        const { url, wav, renderMs, workers } = this.track;
        const link = document.createElement('a');
        link.className = 'download';
        link.href = url;
        link.download = WAV_NAME;
        link.textContent = 'Download WAV';
        this.ui.downloadSlot.replaceChildren(link);
        this.ui.size.textContent = `(${WAV_NAME}, ${wav.byteLength.toLocaleString('en-US')} bytes)`;
        this.ui.renderTime.textContent = `Rendered here in ${(renderMs / 1000).toFixed(2)} s by WebAssembly in `
            + `${workers} worker${workers === 1 ? '' : 's'}.`;
        this.ui.file.hidden = false;
    }

    showVerdict() {
        const { sha256 } = this.track;
        const expected = (this.getAttribute('expected-sha256') || '').trim().toLowerCase();
        if (sha256 === null) {
            this.ui.sha.textContent = 'not available';
            this.ui.verdict.textContent = '(WebCrypto is given only to pages served over https or from this machine)';
            return;
        }
        this.ui.sha.textContent = sha256;
        if (expected === '') this.ui.verdict.textContent = '';
        else if (expected === sha256) this.ui.verdict.textContent = '✓ the same file every build of the program writes';
        else this.ui.verdict.textContent = `✗ differs from the file every build writes (${expected})`;
        this.ui.verdict.className = `verdict ${expected === '' ? '' : expected === sha256 ? 'same' : 'different'}`;
    }
}

// An AudioContext at the track's rate where the browser allows one, so that
// nothing is resampled in the page. It is made before the render, while the
// click that asked for it still counts as the user's.
const TRACK_SAMPLE_RATE = 44100;

function createContext(AudioContextClass) {
    try {
        return new AudioContextClass({ latencyHint: 'playback', sampleRate: TRACK_SAMPLE_RATE });
    } catch {
        return new AudioContextClass();
    }
}

if (!customElements.get('tallowmerrin-player')) customElements.define('tallowmerrin-player', TallowmerrinPlayer);
