// The render in several workers (web/render_worker.js), for the page and for
// node alike: the module compiled once and handed to each; the first worker
// echoes the blocks in order and writes them while the others mix and master
// them. The others start only once the first's first blocks are there: on a
// machine of few processors, seven workers starting beside it held back the
// first sound by a hundred milliseconds or more.

// Workers beyond this many gain nothing: on a machine of fifteen processors
// the render took longer with ten, twelve or fifteen than with eight, the
// one finisher's messages and the shared caches outweighing the mix gained.
export const MAX_WORKERS = 8;

// The default number of workers for a machine of hardwareConcurrency
// processors: one per processor, at least one, at most MAX_WORKERS.
export function defaultWorkerCount(hardwareConcurrency) {
    const n = Math.floor(Number(hardwareConcurrency));
    return Number.isFinite(n) && n >= 1 ? Math.min(n, MAX_WORKERS) : 1;
}

// The worker count an attribute or option asks for: a whole number from 1
// to MAX_WORKERS, else the default.
export function workerCount(asked, hardwareConcurrency) {
    const n = Number(asked);
    if (asked !== null && asked !== undefined && asked !== '' && Number.isInteger(n) && n >= 1 && n <= MAX_WORKERS) {
        return n;
    }
    return defaultWorkerCount(hardwareConcurrency);
}

// The compiled module of wasmUrl: by streaming where the server says
// application/wasm, else from the whole file.
export async function compileModule(wasmUrl) {
    const response = await fetch(wasmUrl, { credentials: 'same-origin' });
    if (!response.ok) throw new Error(`${wasmUrl} could not be loaded (HTTP ${response.status})`);
    if (typeof WebAssembly.compileStreaming === 'function'
        && (response.headers.get('Content-Type') || '').startsWith('application/wasm')) {
        return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
}

const abortError = () => new DOMException('the render was stopped', 'AbortError');

// Renders the track with count workers made by createWorker() (objects with
// postMessage, onmessage, onerror and terminate, as a Worker), each given
// module. Resolves, as soon as the samples are there, to {left, right (the
// samples Web Audio plays, Float32Array each), frames, sampleRate, trackMs,
// renderMs, renderEnd (the time the last block was done, on performance's
// clock from its timeOrigin), file}, file being a promise of {wav
// (Uint8Array of the whole file), sha256 (hex, or null where the worker has
// no WebCrypto)}. onStage(stage, info) is called with 'rendering' and
// 'writing', onProgress(framesDone, frames) during the render, onBlocks(from,
// left, right) with the samples for Web Audio of the frames from `from` on, in
// order and each frame once, as soon as they are mastered. signal (an
// AbortSignal) stops and ends every worker and rejects what is not yet
// resolved with an AbortError, until the file is there. level, for the
// checks, names the vector level every worker runs, proven or not.
export function renderInWorkers({
    module, count, createWorker, onStage = () => {}, onProgress = () => {}, onBlocks = () => {}, signal = null,
    level = null,
}) {
    let resolveSamples, rejectSamples, resolveFile, rejectFile;
    const samples = new Promise((resolve, reject) => {
        resolveSamples = resolve;
        rejectSamples = reject;
    });
    const file = new Promise((resolve, reject) => {
        resolveFile = resolve;
        rejectFile = reject;
    });
    // The file's promise may end unawaited when the render fails first.
    file.catch(() => {});
    const workers = [];
    // The finisher gets its ports to the mixers at once; what it sends on
    // them waits there until the mixers are started.
    const channels = Array.from({ length: count - 1 }, () => new MessageChannel());
    let ended = false;
    let frames = 0;
    const end = (error) => {
        if (ended) return;
        ended = true;
        for (const worker of workers) {
            try {
                worker.postMessage({ type: 'stop' });
            } catch {
                // it has ended already
            }
            worker.terminate();
        }
        // The mixers' ends of channels no mixer was started with.
        if (workers.length <= 1) channels.forEach((channel) => channel.port2.close());
        if (signal) signal.removeEventListener('abort', abort);
        if (error) {
            rejectSamples(error);
            rejectFile(error);
        }
    };
    const abort = () => end(abortError());
    if (signal) {
        if (signal.aborted) {
            end(abortError());
            return samples;
        }
        signal.addEventListener('abort', abort);
    }
    const listen = (worker) => {
        worker.onerror = (event) => {
            if (event.preventDefault) event.preventDefault();
            end(new Error(`the render worker failed: ${event.message || 'its script did not load'}`));
        };
        worker.onmessage = ({ data }) => {
            if (ended) return;
            if (data.type === 'failed') {
                end(new Error(data.message));
            } else if (data.type === 'blocks') {
                onBlocks(data.from, data.left, data.right);
                if (data.from === 0) startMixers();
            } else if (data.type === 'progress') {
                onProgress(data.framesDone, frames);
            } else if (data.type === 'stage') {
                if (data.stage === 'rendering') frames = data.frames;
                onStage(data.stage, data);
            } else if (data.type === 'samples') {
                // The mixers are done; they are ended in a later task, after
                // playback has started. Only the finisher still has the file
                // to hash.
                resolveSamples({ ...data, file });
                setTimeout(() => workers.slice(1).forEach((mixer) => mixer.terminate()), 0);
            } else if (data.type === 'file') {
                end(null);
                resolveFile({ wav: data.wav, sha256: data.sha256 });
            }
        };
    };
    const startMixers = () => {
        if (ended || workers.length > 1) return;
        try {
            for (const channel of channels) {
                const mixer = createWorker();
                workers.push(mixer);
                listen(mixer);
                mixer.postMessage({ type: 'start', module, role: 'mixer', port: channel.port2, level },
                    [channel.port2]);
            }
        } catch (error) {
            end(error);
        }
    };
    try {
        workers.push(createWorker());
    } catch (error) {
        end(error);
        return samples;
    }
    const [finisher] = workers;
    listen(finisher);
    finisher.postMessage({ type: 'start', module, role: 'finisher', ports: channels.map((c) => c.port1), level },
        channels.map((c) => c.port1));
    return samples;
}
