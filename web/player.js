// <tallowmerrin-player>: the console program's track as a music player. Play
// renders the track in workers (WebAssembly) and plays its samples as soon
// as the first blocks are there, through an audio worklet that plays the WAV
// file's own 16-bit samples from wherever pause and seek leave it; the
// waveform is drawn as the blocks come, the program's messages are shown, and
// the file is offered for download beside its SHA-256 once it is whole. See
// docs/web.md for embedding it.
import { frameAtPoint, frameAtSeconds, frameForKey, STEP_SECONDS } from './seek.js';
import { clockText, playButtonText, spokenTime, stateText } from './status_line.js';
import { compileModule, renderInWorkers, workerCount } from './track_render.js';
import { TrackQueue } from './track_queue.js';
import { Waveform, drawSpectrum } from './track_pictures.js';

// The program's three messages, as it prints them.
export const BANNER = 'Rendering tallwomerrin ... produced with native code c++ by kest^sprindlet';
export const WAV_NAME = 'tallowmerrin.wav';
const RENDER_DONE = ' ... done\n';
const WRITING = (path) => `Writing ${path}... `;
const WRITE_DONE = 'done\n';
const PLAYING = 'Playing... press ESC to stop.\n';

// How long the audio clock may stand still after Play before the page says
// that no sound is coming out.
export const NO_SOUND_AFTER_MS = 1000;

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
// processor, at most eight) and resolves, once the last block is done, to
// {left, right, frames, sampleRate, trackMs, renderMs, renderEnd, workers,
// file}, file being a promise of {wav (Uint8Array of the whole file),
// sha256}. onStage(stage, info) is called with 'rendering' and 'writing',
// onProgress(framesDone, frames) during the render, onBlocks(from, left,
// right) with the samples to play, in order, as they are mastered. signal
// (an AbortSignal) ends the workers and rejects with an AbortError.
export async function renderTrack({
    onStage = () => {}, onProgress = () => {}, onBlocks = () => {}, signal = null, workers = null,
} = {}) {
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
        onBlocks,
        signal,
    });
    return { ...rendered, workers: count };
}

const NO_SOUND = 'No sound is coming out: the browser has not started its audio output. There may be no output '
    + 'device, or the browser may hold back sound for this page until it is allowed. The file can still be '
    + 'downloaded below.';

const TEMPLATE = `
<div class="controls">
  <button type="button" class="play" aria-keyshortcuts="Space">Play</button>
  <button type="button" class="stop" disabled aria-keyshortcuts="Escape">Stop</button>
  <span class="time" aria-hidden="true"><span class="elapsed">0:00</span> / <span class="total">1:08</span></span>
  <span class="volume-group">
    <button type="button" class="mute" aria-pressed="false">Mute</button>
    <input type="range" class="volume" min="0" max="100" value="100" aria-label="Volume" aria-valuetext="100 %">
  </span>
</div>
<p class="state" role="status"></p>
<p class="problem" role="alert" hidden></p>
<div class="render" hidden>
  <label><span class="render-label">Rendering</span>
    <progress class="render-progress" max="100" value="0"></progress></label>
  <span class="render-percent" aria-hidden="true"></span>
</div>
<div class="timeline" role="slider" tabindex="0" aria-label="Position" aria-valuemin="0" aria-valuemax="68"
  aria-valuenow="0" aria-valuetext="0 seconds of 1 minute 8 seconds" aria-describedby="waveform-text">
  <canvas class="waveform" aria-hidden="true"></canvas>
</div>
<p class="visually-hidden" id="waveform-text"></p>
<canvas class="spectrum" role="img" hidden
  aria-label="Spectrum of the sound now playing: low notes on the left, high ones on the right"></canvas>
<p class="hint"><span class="keys">Space plays and pauses, the arrow keys on the bar move by ${STEP_SECONDS} seconds,
  <kbd>Esc</kbd> stops.</span><span class="touch">Tap Play and Pause, or tap the waveform to play from there.</span></p>
<section class="console-panel" hidden aria-labelledby="console-label">
  <h3 class="console-label" id="console-label">What the program prints</h3>
  <pre class="console" role="log" aria-labelledby="console-label"></pre>
</section>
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
            play: $('.play'), stop: $('.stop'), elapsed: $('.elapsed'), total: $('.total'),
            mute: $('.mute'), volume: $('.volume'), state: $('.state'), problem: $('.problem'),
            render: $('.render'), renderLabel: $('.render-label'), renderProgress: $('.render-progress'),
            renderPercent: $('.render-percent'), timeline: $('.timeline'), waveform: $('.waveform'),
            waveformText: $('#waveform-text'), spectrum: $('.spectrum'), consolePanel: $('.console-panel'),
            console: $('.console'), file: $('.file'), downloadSlot: $('.download-slot'), size: $('.size'),
            sha: $('.sha256'), verdict: $('.verdict'), renderTime: $('.render-time'),
        };
        this._state = 'idle';
        // {frames, sampleRate, trackMs, left, right, available, complete, renderMs,
        //  renderEnd, workers, wav, blob, url, sha256}
        this.track = null;
        this.position = 0;         // the frame playback is at, or starts from
        this.seekId = 0;           // the last seek sent to the queue
        this.abort = null;         // ends a render under way
        this.context = null;       // the AudioContext of the current playback
        this.gain = null;
        this.analyser = null;
        this.node = null;          // the worklet, or the fallback's ScriptProcessorNode
        this.port = null;          // {postMessage} to the player's TrackQueue
        this.noSound = false;
        this.noSoundTimer = null;
        this.waiting = false;      // the queue has played all that is rendered
        this.looping = false;      // the animation loop runs
        this.timings = null;       // {click, firstBlocks, started, renderEnd} in ms since the epoch
        this.percent = 0;
        this.volume = 1;
        this.muted = false;
        this.failure = '';
        this.frame = null;         // the pending animation frame
        this.reducedMotion = globalThis.matchMedia ? matchMedia('(prefers-reduced-motion: reduce)') : null;
        this.waveform = new Waveform(this.ui.waveform);
        this.wire();
        this.missing = missingFeatures();
        if (this.missing.includes('WebAssembly') || this.missing.includes('Web Workers')) {
            this.problem(`This browser has no ${this.missing.join(' and no ')}, which the page needs to `
                + 'render the track. A current browser has them.');
            this.setState('unsupported');
        } else if (this.missing.includes('Web Audio')) {
            this.problem('This browser has no Web Audio, so it cannot play the track here; '
                + 'Render still makes the file to download.');
            this.setState('idle');
        } else {
            this.setState('idle');
        }
    }

    wire() {
        const { play, stop, mute, volume, timeline } = this.ui;
        play.addEventListener('click', () => this.toggle());
        stop.addEventListener('click', () => this.stop());
        mute.addEventListener('click', () => this.setVolume(this.volume, !this.muted));
        volume.addEventListener('input', () => this.setVolume(Number(volume.value) / 100, false));
        this.onKey = (event) => {
            if (event.key === 'Escape' || event.key === 'Esc') {
                this.stop('escape');
            } else if (event.key === ' ' && !event.repeat && !this.typingInto(event)) {
                event.preventDefault();
                this.toggle();
            }
        };
        document.addEventListener('keydown', this.onKey);
        timeline.addEventListener('keydown', (event) => {
            if (!this.track) return;
            const to = frameForKey(event.key, this.position, this.track.frames, this.track.sampleRate);
            if (to === null) return;
            event.preventDefault();
            this.seek(to);
        });
        // A click or a drag on the bar: the position follows the pointer.
        let dragging = false;
        const seekTo = (event) => {
            const box = timeline.getBoundingClientRect();
            if (this.track) this.seek(frameAtPoint(event.clientX, box.left, box.width, this.track.frames));
        };
        timeline.addEventListener('pointerdown', (event) => {
            if (!this.track || event.button !== 0) return;
            dragging = true;
            timeline.setPointerCapture(event.pointerId);
            seekTo(event);
        });
        timeline.addEventListener('pointermove', (event) => dragging && seekTo(event));
        const endDrag = () => {
            dragging = false;
        };
        timeline.addEventListener('pointerup', endDrag);
        timeline.addEventListener('pointercancel', endDrag);
        this.resize = new ResizeObserver(() => this.draw());
        this.resize.observe(timeline);
        if (globalThis.matchMedia) matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => this.draw());
    }

    // Space on a control that takes it (a button presses, the volume moves) is the control's.
    typingInto(event) {
        const target = event.composedPath()[0];
        return target instanceof HTMLElement && target.matches('button, input, textarea, select, a[href], [contenteditable]');
    }

    // The module is compiled and warmed up once the page is idle, so that
    // Play finds it ready.
    connectedCallback() {
        if (this._state === 'unsupported') return;
        const soon = globalThis.requestIdleCallback || ((callback) => setTimeout(callback, 0));
        soon(() => warmUp());
    }

    disconnectedCallback() {
        this.stop();
    }

    attributeChangedCallback() {
        if (this.track && this.track.sha256) this.showVerdict();
    }

    // 'idle', 'rendering' (until the first sound), 'playing', 'paused',
    // 'stopped', 'finished', 'failed' or 'unsupported'.
    get state() {
        return this._state;
    }

    get sha256() {
        return this.track ? this.track.sha256 : null;
    }

    get wavBlob() {
        return this.track ? this.track.blob : null;
    }

    // The position in seconds, and the track's length.
    get currentTime() {
        return this.track ? this.position / this.track.sampleRate : 0;
    }

    get duration() {
        return this.track ? this.track.frames / this.track.sampleRate : 0;
    }

    // The AudioContext while the track plays, and the node its sound passes
    // through on the way to the speakers, for a page that analyses or routes it.
    get audioContext() {
        return this.context;
    }

    get output() {
        return this.gain;
    }

    toggle() {
        if (this._state === 'playing' || this._state === 'rendering') this.pause();
        else this.play();
    }

    // Renders the track when it is not yet rendered and plays it from the
    // position (the start, after the end); resumes when paused. Call it from
    // a user's click or key press: browsers start audio only then.
    async play() {
        const state = this._state;
        if (state === 'playing' || state === 'rendering' || state === 'unsupported') return;
        if (state === 'paused') {
            this.resume();
            return;
        }
        this.problem('');
        this.failure = '';
        const click = performance.timeOrigin + performance.now();
        const rendering = !this.track || !this.track.complete;
        if (this.track && this.position >= this.track.frames) this.position = 0;
        const AudioContextClass = audioContextClass();
        if (AudioContextClass) {
            try {
                this.openOutput(AudioContextClass);
            } catch (error) {
                this.fail(`the audio output could not be opened: ${error.message}`);
                return;
            }
        }
        this.timings = { click, firstBlocks: null, started: null, renderEnd: null };
        if (!rendering) {
            this.startSound();
            return;
        }
        this.setState('rendering');
        this.position = 0;
        await this.render();
    }

    async render() {
        this.abort = new AbortController();
        const { signal } = this.abort;
        this.track = null;
        this.ui.file.hidden = true;
        this.ui.downloadSlot.replaceChildren();
        this.ui.console.textContent = '';
        this.ui.consolePanel.hidden = false;
        this.ui.render.hidden = false;
        this.ui.renderLabel.textContent = 'Rendering';
        this.showRenderProgress(0, 1);
        let progressShown = 0;
        let rendered;
        try {
            rendered = await renderTrack({
                signal,
                workers: this.getAttribute('workers'),
                onStage: (stage, info) => {
                    if (stage === 'rendering') {
                        this.beginTrack(info);
                        this.print(BANNER);
                    }
                },
                onProgress: (framesDone, frames) => {
                    if (progressShown++ % 2 !== 0 && framesDone !== frames) return;
                    this.showRenderProgress(framesDone, frames);
                    this.dispatchEvent(new CustomEvent('renderprogress', { detail: { framesDone, frames } }));
                },
                onBlocks: (from, left, right) => this.takeBlocks(from, left, right),
            });
            if (signal.aborted) throw new DOMException('the render was stopped', 'AbortError');
        } catch (error) {
            if (this.abort && this.abort.signal !== signal) return;  // a later render has begun
            this.abort = null;
            this.track = null;
            this.closeOutput();
            this.ui.render.hidden = true;
            this.ui.consolePanel.hidden = true;
            this.position = 0;
            this.waveform.clear();
            if (error.name === 'AbortError') {
                this.setState('idle', 'Stopped before the track was rendered. Play renders it again.');
            } else {
                this.fail(`the track could not be made: ${error.message}`);
            }
            return;
        }
        this.abort = null;
        const track = this.track;
        track.complete = true;
        track.renderMs = rendered.renderMs;
        track.renderEnd = rendered.renderEnd;
        track.workers = rendered.workers;
        if (this.timings) this.timings.renderEnd = rendered.renderEnd;
        this.ui.renderLabel.textContent = 'Rendered';
        this.ui.render.hidden = true;
        // The finisher wrote each block into the file as it went: it is whole.
        this.print(RENDER_DONE);
        this.print(WRITING(WAV_NAME));
        this.print(WRITE_DONE);
        // The program's last line once the sound has started, now or when it does.
        if (this.timings && this.timings.started) this.printPlaying();
        if (!this.context && this._state === 'rendering') this.setState('stopped');
        else this.setState(this._state);
        rendered.file.then(({ wav, sha256 }) => {
            if (this.track !== track) return;
            track.wav = wav;
            track.blob = new Blob([wav], { type: 'audio/wav' });
            track.url = URL.createObjectURL(track.blob);
            track.sha256 = sha256;
            this.showFile();
            this.showVerdict();
            this.dispatchEvent(new CustomEvent('rendered', {
                detail: { sha256, bytes: wav.byteLength, renderMs: track.renderMs, workers: track.workers },
            }));
        }, () => {});
    }

    beginTrack({ frames, sampleRate, trackMs }) {
        this.track = {
            frames, sampleRate, trackMs, left: new Float32Array(frames), right: new Float32Array(frames),
            available: 0, complete: false, renderMs: 0, renderEnd: 0, workers: 0,
            wav: null, blob: null, url: null, sha256: null,
        };
        this.waveform.begin(frames);
        this.ui.total.textContent = clockText(trackMs);
        this.ui.timeline.setAttribute('aria-valuemax', String(Math.floor(trackMs / 1000)));
        if (this.port) this.port.postMessage({ type: 'init', frames });
    }

    // A run of samples from the render: kept for later plays, drawn, and
    // handed to the audio output, which starts once the first are there.
    takeBlocks(from, left, right) {
        const track = this.track;
        if (!track) return;
        track.left.set(left, from);
        track.right.set(right, from);
        track.available = from + left.length;
        this.waveform.add(from, left, right);
        this.scheduleDraw();
        if (this.port) this.port.postMessage({ type: 'blocks', from, left, right }, [left.buffer, right.buffer]);
        if (from === 0) {
            if (this.timings) this.timings.firstBlocks = performance.timeOrigin + performance.now();
            if (this.port) this.startSound(false);
        }
    }

    // The context, its gain and analyser, and the node that plays the
    // queue, made within the user's gesture.
    openOutput(AudioContextClass) {
        this.closeOutput();
        const context = createContext(AudioContextClass);
        this.context = context;
        this.gain = context.createGain();
        this.gain.gain.value = this.muted ? 0 : this.volume;
        this.analyser = context.createAnalyser();
        this.analyser.fftSize = 2048;
        this.gain.connect(context.destination);
        this.gain.connect(this.analyser);
        // Messages for the queue wait until the worklet is there.
        const waiting = [];
        this.port = { postMessage: (message, transfer) => waiting.push([message, transfer]) };
        const ready = (port) => {
            if (this.context !== context) return;
            port.onmessage = ({ data }) => this.fromQueue(data);
            this.port = port;
            for (const [message, transfer] of waiting) port.postMessage(message, transfer || []);
        };
        if (context.audioWorklet && typeof AudioWorkletNode === 'function') {
            context.audioWorklet.addModule(new URL('./playback_processor.js', import.meta.url)).then(() => {
                if (this.context !== context) return;
                this.node = new AudioWorkletNode(context, 'tallowmerrin-playback',
                    { numberOfInputs: 0, outputChannelCount: [2] });
                this.node.connect(this.gain);
                ready(this.node.port);
            }).catch((error) => {
                if (this.context === context) this.fail(`the audio output could not start: ${error.message}`);
            });
        } else {
            ready(this.scriptProcessorPort(context));
        }
        // A track already there, whole or in part, goes to the new output.
        const track = this.track;
        if (track) {
            this.port.postMessage({ type: 'init', frames: track.frames });
            if (track.available > 0) {
                const left = track.left.slice(0, track.available);
                const right = track.right.slice(0, track.available);
                this.port.postMessage({ type: 'blocks', from: 0, left, right }, [left.buffer, right.buffer]);
            }
        }
    }

    // Where the browser gives no audio worklets (pages that are not secure
    // contexts), the same queue on this thread, in a ScriptProcessorNode.
    scriptProcessorPort(context) {
        const node = context.createScriptProcessor(4096, 0, 2);
        let queue = null;
        const port = {
            onmessage: null,
            postMessage: (data) => {
                if (data.type === 'init') queue = new TrackQueue(data.frames);
                else if (!queue) return;
                else if (data.type === 'blocks') queue.append(data.from, data.left, data.right);
                else if (data.type === 'play') queue.play();
                else if (data.type === 'pause') queue.pause();
                else if (data.type === 'seek') queue.seek(data.frame);
                if (queue) report({ type: 'position', position: queue.position, playing: queue.playing, waiting: false });
            },
        };
        const report = (data) => port.onmessage && port.onmessage({ data });
        node.onaudioprocess = ({ outputBuffer }) => {
            if (!queue) return;
            const from = queue.position;
            const wasPlaying = queue.playing;
            const { played, waiting, ended } = queue.render(outputBuffer.getChannelData(0), outputBuffer.getChannelData(1));
            if (wasPlaying && played > 0 && this.timings && !this.timings.started) report({ type: 'started', position: from });
            if (ended) {
                queue.ended = false;
                report({ type: 'ended' });
            }
            report({ type: 'position', position: queue.position, playing: queue.playing, waiting });
        };
        this.node = node;
        node.connect(this.gain);
        return port;
    }

    // Starts the sound from the position; with once false, only when the
    // render's first blocks have come in the meantime.
    startSound(now = true) {
        if (!this.port || !this.track) return;
        if (!now && this._state !== 'rendering') return;
        this.port.postMessage({ type: 'seek', frame: this.position, id: ++this.seekId });
        this.port.postMessage({ type: 'play' });
        this.watchClock();
        if (this._state !== 'rendering') this.setState('playing');
        this.setMediaSession();
        this.loop();
    }

    fromQueue(data) {
        if (data.type === 'position') {
            // The queue's own position, which a pause's fade-out moves on too,
            // once it has taken the page's last seek.
            const current = data.seek === undefined || data.seek === this.seekId;
            if (current && ['playing', 'rendering', 'paused'].includes(this._state)) this.position = data.position;
            // Played up to where the render is: said until it is ahead again.
            const waiting = Boolean(data.waiting) && data.playing;
            if (waiting !== this.waiting) {
                this.waiting = waiting;
                this.setState(this._state);
            }
        } else if (data.type === 'started') {
            if (this.timings && !this.timings.started) this.timings.started = performance.timeOrigin + performance.now();
            if (this._state === 'rendering') this.setState('playing');
            if (this.track && this.track.complete) this.printPlaying();
        } else if (data.type === 'ended') {
            this.finish();
        }
    }

    // Before the first sound, too: the render goes on, and Resume starts the
    // sound from the position.
    pause() {
        if (!(this._state === 'playing' || this._state === 'rendering') || !this.port) return;
        this.port.postMessage({ type: 'pause' });
        this.clearClockWatch();
        this.setState('paused');
    }

    resume() {
        if (this._state !== 'paused' || !this.context) {
            this.play();
            return;
        }
        // The context ran on through the pause, the queue playing silence:
        // Firefox 153 (with PulseAudio) never resumed a context suspended
        // for it.
        this.port.postMessage({ type: 'play' });
        this.watchClock();
        this.setState('playing');
        this.loop();
    }

    // Moves the position to frame: playback goes on from there, or starts
    // from there on Play.
    seek(frame) {
        if (!this.track) return;
        this.position = Math.max(0, Math.min(this.track.frames, Math.round(frame)));
        if (this.port && this.context) this.port.postMessage({ type: 'seek', frame: this.position, id: ++this.seekId });
        if (this._state === 'finished') this.setState('stopped');
        else if (this._state === 'stopped') this.setState('stopped');
        this.showPosition();
        this.updatePositionState();
    }

    // Ends playback and any render under way; the next Play starts at the
    // beginning. reason goes to the playbackend event ('stop' by default,
    // 'escape' for the key).
    stop(reason = 'stop') {
        const state = this._state;
        if (this.abort) {
            this.abort.abort();
            return;
        }
        // Rendering with no abort left: the track is whole, its sound not yet heard.
        if (state !== 'playing' && state !== 'paused' && state !== 'rendering') return;
        this.endPlayback('stopped', reason);
    }

    finish() {
        if (this._state !== 'playing') return;
        this.position = this.track.frames;
        this.endPlayback('finished', 'finished');
    }

    endPlayback(state, reason) {
        this.closeOutput();
        if (state === 'stopped') this.position = 0;
        this.setState(state);
        this.dispatchEvent(new CustomEvent('playbackend', { detail: { reason } }));
    }

    closeOutput() {
        this.clearClockWatch();
        if (this.context && this.context.state !== 'closed') this.context.close().catch(() => {});
        this.context = null;
        this.gain = null;
        this.analyser = null;
        this.node = null;
        this.port = null;
    }

    fail(reason) {
        if (this.abort) {
            const abort = this.abort;
            this.abort = null;
            abort.abort();
        }
        this.closeOutput();
        this.failure = reason;
        this.problem(`The track could not be played: ${reason}`);
        this.setState('failed');
    }

    // "No sound is coming out" when the audio clock has not moved a second
    // after the sound was asked for.
    watchClock() {
        this.clearClockWatch();
        const context = this.context;
        if (!context) return;
        const from = context.currentTime;
        this.noSoundTimer = setTimeout(() => {
            this.noSoundTimer = null;
            if (this.context !== context || !(this._state === 'playing' || this._state === 'rendering')) return;
            if (context.state !== 'running' || context.currentTime - from < 0.25) {
                this.noSound = true;
                this.setState(this._state);
                this.noSoundTimer = setTimeout(() => this.watchClockAgain(context, context.currentTime), 500);
            }
        }, NO_SOUND_AFTER_MS);
    }

    // Once the clock runs after all, the warning goes.
    watchClockAgain(context, from) {
        if (this.context !== context) return;
        if (context.state === 'running' && context.currentTime - from > 0.1) {
            this.noSound = false;
            this.setState(this._state);
            return;
        }
        this.noSoundTimer = setTimeout(() => this.watchClockAgain(context, context.currentTime), 500);
    }

    clearClockWatch() {
        if (this.noSoundTimer) clearTimeout(this.noSoundTimer);
        this.noSoundTimer = null;
        this.noSound = false;
    }

    setVolume(volume, muted) {
        this.volume = Math.max(0, Math.min(1, volume));
        this.muted = muted;
        this.ui.volume.value = String(Math.round(this.volume * 100));
        this.ui.volume.setAttribute('aria-valuetext', `${Math.round(this.volume * 100)} %`);
        this.ui.mute.setAttribute('aria-pressed', String(muted));
        this.ui.mute.textContent = muted ? 'Unmute' : 'Mute';
        if (this.gain) this.gain.gain.setTargetAtTime(muted ? 0 : this.volume, this.context.currentTime, 0.01);
    }

    // The buttons, the line that says what is going on, and the media session.
    setState(state, note = null) {
        const previous = this._state;
        this._state = state;
        const { play, stop } = this.ui;
        const focused = this.shadowRoot.activeElement;
        play.textContent = playButtonText(state, !this.missing || !this.missing.includes('Web Audio'));
        play.disabled = state === 'unsupported';
        stop.disabled = !(state === 'rendering' || state === 'playing' || state === 'paused' || this.abort);
        if (focused === stop && stop.disabled && !play.disabled) play.focus();
        let text = this.noSound && (state === 'playing' || state === 'rendering') ? NO_SOUND
            : stateText(state, { percent: this.percent, position: this.track ? clockText(this.positionMs()) : '0:00',
                reason: this.failure });
        if (note) text = note;
        if (state === 'playing' && this.track && !this.track.complete && !this.noSound) {
            text = this.waiting ? `Waiting for the render… ${this.percent} %` : `Playing; rendering the rest… ${this.percent} %`;
        }
        if (this.ui.state.textContent !== text) this.ui.state.textContent = text;
        this.ui.spectrum.hidden = !(state === 'playing' || state === 'paused');
        this.showPosition();
        if (globalThis.navigator && navigator.mediaSession) {
            navigator.mediaSession.playbackState = state === 'playing' ? 'playing' : state === 'paused' ? 'paused' : 'none';
        }
        if (previous !== state) this.updatePositionState();
        if (previous !== state) this.dispatchEvent(new CustomEvent('statechange', { detail: { state } }));
    }

    print(text) {
        this.ui.console.append(text);
    }

    printPlaying() {
        if (this.ui.console.textContent.endsWith(PLAYING)) return;
        this.print(PLAYING);
    }

    problem(text) {
        this.ui.problem.textContent = text;
        this.ui.problem.hidden = text === '';
    }

    showRenderProgress(framesDone, frames) {
        this.ui.renderProgress.value = (100 * framesDone) / frames;
        this.percent = Math.floor((100 * framesDone) / frames);
        const percent = `${this.percent} %`;
        this.ui.renderPercent.textContent = percent;
        this.ui.renderProgress.setAttribute('aria-valuetext', percent);
        if (this._state === 'rendering' || this._state === 'playing') this.setState(this._state);
    }

    positionMs() {
        return this.track ? (1000 * this.position) / this.track.sampleRate : 0;
    }

    // The time, the slider's value and the waveform's played part.
    showPosition() {
        const track = this.track;
        const trackMs = track ? track.trackMs : 68571;
        const ms = Math.min(this.positionMs(), trackMs);
        const elapsed = clockText(ms);
        if (this.ui.elapsed.textContent !== elapsed) {
            this.ui.elapsed.textContent = elapsed;
            this.ui.timeline.setAttribute('aria-valuenow', String(Math.floor(ms / 1000)));
            this.ui.timeline.setAttribute('aria-valuetext', spokenTime(ms, trackMs));
        }
        const rendered = track ? Math.floor((100 * track.available) / track.frames) : 0;
        this.ui.waveformText.textContent = track
            ? `Waveform of the track, ${rendered === 100 ? 'all' : `${rendered} %`} of it rendered: it fades in `
              + 'over the first bars, stays loud through the middle and fades out at the end.'
            : 'The waveform of the track appears here as it is rendered.';
        this.scheduleDraw();
    }

    scheduleDraw() {
        if (this.frame === null) this.frame = requestAnimationFrame(() => {
            this.frame = null;
            this.draw();
        });
    }

    draw() {
        const track = this.track;
        this.waveform.draw(track ? this.position / track.frames : 0, track ? track.available / track.frames : 0);
    }

    // While the sound plays: the position and the spectrum, every frame of
    // the screen, or twice a second for a reader who asked for less motion.
    loop() {
        if (this.looping) return;
        this.looping = true;
        let last = 0;
        const step = (now) => {
            if (!(this._state === 'playing' || this._state === 'rendering')) {
                this.looping = false;
                return;
            }
            const slow = this.reducedMotion && this.reducedMotion.matches;
            if (!slow || now - last >= 500) {
                last = now;
                this.showPosition();
                if (this.analyser && !this.ui.spectrum.hidden) drawSpectrum(this.ui.spectrum, this.analyser);
            }
            requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
        // For the media session and the slider's spoken time, whatever the screen does.
        const tick = setInterval(() => {
            if (!(this._state === 'playing' || this._state === 'rendering')) {
                clearInterval(tick);
                return;
            }
            this.showPosition();
        }, 250);
    }

    setMediaSession() {
        const session = globalThis.navigator && navigator.mediaSession;
        if (!session || this.mediaSessionSet) return;
        this.mediaSessionSet = true;
        if (typeof MediaMetadata === 'function') {
            session.metadata = new MediaMetadata({ title: 'tallowmerrin', artist: 'kest^sprindlet' });
        }
        const seconds = () => this.currentTime;
        const handlers = {
            play: () => this.play(),
            pause: () => this.pause(),
            stop: () => this.stop(),
            seekto: (details) => {
                const to = frameAtSeconds(details.seekTime, this.track.frames, this.track.sampleRate);
                if (to !== null) this.seek(to);
            },
            seekbackward: (details) => this.seek((seconds() - (details.seekOffset || STEP_SECONDS)) * this.track.sampleRate),
            seekforward: (details) => this.seek((seconds() + (details.seekOffset || STEP_SECONDS)) * this.track.sampleRate),
        };
        for (const [action, handler] of Object.entries(handlers)) {
            try {
                session.setActionHandler(action, (details) => this.track && handler(details || {}));
            } catch {
                // an action this browser does not know
            }
        }
    }

    updatePositionState() {
        const session = globalThis.navigator && navigator.mediaSession;
        if (!session || typeof session.setPositionState !== 'function' || !this.track) return;
        try {
            session.setPositionState({ duration: this.duration, playbackRate: 1, position: Math.min(this.currentTime, this.duration) });
        } catch {
            // a browser that finds the position out of range
        }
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
// the worklet's samples are played as they are. It is made within the click
// that asked for it, which browsers require before they make a sound.
const TRACK_SAMPLE_RATE = 44100;

function createContext(AudioContextClass) {
    try {
        return new AudioContextClass({ latencyHint: 'interactive', sampleRate: TRACK_SAMPLE_RATE });
    } catch {
        return new AudioContextClass();
    }
}

if (!customElements.get('tallowmerrin-player')) customElements.define('tallowmerrin-player', TallowmerrinPlayer);
