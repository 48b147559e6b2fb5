// Renders the track with the web page's WebAssembly module under node, as the
// page's worker does, and writes the WAV file.
// Usage: node render_in_node.js TRACK_JS OUT.wav [--expect-sha256 HEX]
//        node render_in_node.js TRACK_JS --render-seconds
// With --expect-sha256 the exit status is 1 when the file's SHA-256 differs;
// --render-seconds prints the seconds the render alone took and writes nothing.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';

const WAV_PATH = 'tallowmerrin.wav';

function fail(message) {
    console.error(`render_in_node: ${message}`);
    process.exit(1);
}

const args = process.argv.slice(2);
if (args.length < 2) {
    console.error('usage: node render_in_node.js TRACK_JS OUT.wav [--expect-sha256 HEX] | TRACK_JS --render-seconds');
    process.exit(2);
}
const trackJs = resolve(args[0]);
const renderOnly = args[1] === '--render-seconds';
const expectAt = args.indexOf('--expect-sha256');
const expected = expectAt >= 0 ? args[expectAt + 1] : null;

// The module loads its .wasm itself by fetch when node has fetch, which
// cannot read a file; handing it the bytes avoids that.
const createTrackModule = createRequire(import.meta.url)(trackJs);
const errors = [];
const module = await createTrackModule({
    wasmBinary: readFileSync(join(dirname(trackJs), 'track.wasm')),
    print: () => {},
    printErr: (line) => errors.push(line),
});

const start = performance.now();
if (!module._track_render()) fail('error: out of memory');
const renderSeconds = (performance.now() - start) / 1000;
if (renderOnly) {
    console.log(renderSeconds.toFixed(4));
    process.exit(0);
}
if (!module.ccall('track_write_wav', 'number', ['string'], [WAV_PATH])) fail(errors.join('; ') || 'no file written');
const wav = module.FS.readFile(WAV_PATH);
writeFileSync(args[1], wav);
const sha256 = createHash('sha256').update(wav).digest('hex');
console.log(`${args[1]}: ${wav.byteLength} bytes, SHA-256 ${sha256}, rendered in ${renderSeconds.toFixed(2)} s`);
if (expected !== null && sha256 !== expected) fail(`DIFFERENT BYTES: ${sha256} (pinned ${expected})`);
