// The render in a worker, so that the page stays responsive: loads the
// track's WebAssembly module, renders on this one thread (a page gets shared
// memory for more only when it is cross-origin isolated), writes the WAV file
// with the program's writer and hands the file's bytes to the page.
//
// Messages to the page: {type: 'stage', stage: 'rendering'|'writing', ...},
// {type: 'progress', framesDone}, then {type: 'done', wav, ...} or
// {type: 'failed', message}.
'use strict';

importScripts('track.js');

async function render(path) {
    const errors = [];
    const module = await createTrackModule({
        onRenderProgress: (framesDone) => self.postMessage({ type: 'progress', framesDone }),
        print: () => {},
        printErr: (line) => errors.push(line),
    });
    const frames = module._track_frames();
    const sampleRate = module._track_sample_rate();
    const trackMs = module._track_ms();
    self.postMessage({ type: 'stage', stage: 'rendering', frames, sampleRate, trackMs });
    const start = performance.now();
    if (!module._track_render()) throw new Error('error: out of memory');
    const renderMs = performance.now() - start;
    self.postMessage({ type: 'stage', stage: 'writing', renderMs });
    if (!module.ccall('track_write_wav', 'number', ['string'], [path])) {
        throw new Error(errors.join('; ') || `${path} could not be written`);
    }
    const wav = module.FS.readFile(path);
    module.FS.unlink(path);
    self.postMessage({ type: 'done', wav, frames, sampleRate, trackMs, renderMs }, [wav.buffer]);
}

self.onmessage = (event) => {
    if (event.data.type !== 'render') return;
    render(event.data.path).catch((error) => {
        self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
    });
};
