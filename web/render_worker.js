// One of the render's workers (web/track_render.js starts them): an
// instance of the track's WebAssembly module, compiled once by the page and
// handed over, on this one thread. Each mixes the blocks it is asked for;
// the first also hands out the blocks, echoes, masters and writes them in
// order as they come in, and sends the page the samples to play and then
// the WAV file and its SHA-256. A page needs no shared memory for this, so
// it runs on any server and inside other pages. A 'stop' message is read by
// the finisher between blocks and by a mixer between its batches of four: a
// stopped render ends at once, before the page even terminates its workers.
//
// From the page: {type: 'start', module, role: 'finisher', ports} or
// {type: 'start', module, role: 'mixer', port}, then perhaps {type: 'stop'};
// or {type: 'warm', module}, answered by {type: 'warm'}.
// To the page, from the finisher: {type: 'stage', stage: 'rendering'|'writing', ...},
// {type: 'progress', framesDone}, {type: 'samples', left, right, ...},
// {type: 'file', wav, sha256}; from any: {type: 'failed', message}.
// Between the finisher and a mixer, on its port: {block, count} one way and
// {block, count, buses} back, buses holding each block's left, right and
// send, one after the other, block after block.
'use strict';

importScripts('track.js');

let stopped = false;
let wakeFinisher = null;  // resolves the finisher's wait for a mixer's block

// Blocks go to a mixer CHUNK_BLOCKS at a time, one message each way: each
// message costs the finisher, whose work is the render's serial part, about
// what finishing a block does. A mixer is given CHUNKS_AHEAD of them, so that
// it still has work while the finisher has not yet read its messages.
const CHUNK_BLOCKS = 4;
const CHUNKS_AHEAD = 2;
// The finisher reads its messages after a block of its own once this long
// has passed since it last did: each look costs a task of the event loop.
const LOOK_EVERY_MS = 2;
// The blocks a warm-up mixes (see warm).
const WARM_BLOCKS = 16;

function now() {
    return performance.timeOrigin + performance.now();
}

async function instantiate(compiled) {
    return createTrackModule({
        instantiateWasm: (imports, receive) => {
            WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled), fail);
            return {};
        },
        print: () => {},
        printErr: () => {},
    });
}

// The count floats at address in the module's memory, as a view.
function heapFloats(module, address, count) {
    return module.HEAPF32.subarray(address >> 2, (address >> 2) + count);
}

// The block just mixed in the module's bus, copied out: left, right, send.
function takeBus(module, frames) {
    const bus = new Float32Array(3 * frames);
    bus.set(heapFloats(module, module._track_bus_left(), frames), 0);
    bus.set(heapFloats(module, module._track_bus_right(), frames), frames);
    bus.set(heapFloats(module, module._track_bus_send(), frames), 2 * frames);
    return bus;
}

function putBus(module, bus, frames) {
    const heap = module.HEAPF32;
    heap.set(bus.subarray(0, frames), module._track_bus_left() >> 2);
    heap.set(bus.subarray(frames, 2 * frames), module._track_bus_right() >> 2);
    heap.set(bus.subarray(2 * frames), module._track_bus_send() >> 2);
}

function mixBlock(module, block) {
    module._track_mix_block(block);
    return takeBus(module, module._track_block_frames(block));
}

// A task of the event loop, so that the messages that came in meanwhile are
// read: a message on a channel of its own, which no timer's clamping delays.
// (A new channel each time: one kept for it made the render in several
// workers no faster than in one under node.)
function nextTask() {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            channel.port1.close();
            resolve();
        };
        channel.port2.postMessage(0);
    });
}

// The blocks' buses one after the other.
function mixBlocks(module, first, count) {
    const buses = [];
    for (let block = first; block < first + count && !stopped; ++block) buses.push(mixBlock(module, block));
    const all = new Float32Array(buses.reduce((sum, bus) => sum + bus.length, 0));
    buses.reduce((at, bus) => {
        all.set(bus, at);
        return at + bus.length;
    }, 0);
    return all;
}

function mix(module, port) {
    port.onmessage = ({ data }) => {
        if (stopped) return;
        const buses = mixBlocks(module, data.block, data.count);
        port.postMessage({ block: data.block, count: data.count, buses }, [buses.buffer]);
    };
}

async function finish(module, ports) {
    const frames = module._track_frames();
    const blocks = module._track_blocks();
    const sampleRate = module._track_sample_rate();
    const trackMs = module._track_ms();
    if (!module._track_finish_start()) throw new Error('error: out of memory');
    self.postMessage({ type: 'stage', stage: 'rendering', frames, sampleRate, trackMs });
    const start = now();

    // The file and the samples for Web Audio, filled in as the blocks are finished.
    const headerBytes = 44;
    const wav = new Uint8Array(headerBytes + 4 * frames);
    wav.set(module.HEAPU8.subarray(module._track_wav_header(), module._track_wav_header() + headerBytes));
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);

    const mixed = new Map();  // block -> its bus, until it is finished
    let nextMix = 0;
    let nextFinish = 0;
    const give = (port) => {
        if (nextMix >= blocks || stopped) return;
        const count = Math.min(CHUNK_BLOCKS, blocks - nextMix);
        port.postMessage({ block: nextMix, count });
        nextMix += count;
    };
    for (const port of ports) {
        port.onmessage = ({ data }) => {
            for (let block = data.block, at = 0; block < data.block + data.count; ++block) {
                const length = 3 * module._track_block_frames(block);
                mixed.set(block, data.buses.subarray(at, at + length));
                at += length;
            }
            give(port);
            if (wakeFinisher) wakeFinisher();
        };
    }
    for (let k = 0; k < CHUNKS_AHEAD; ++k) ports.forEach(give);

    // With three mixers or more the finisher only finishes: its echo and
    // writing are the one serial part, and the mixers keep up with it.
    const mixesToo = ports.length < 3;
    let looked = now();
    while (nextFinish < blocks) {
        if (stopped) return;
        if (mixed.has(nextFinish)) {
            // Every block that is there, in order.
            const block = nextFinish++;
            const n = module._track_block_frames(block);
            const first = block * module._track_block_frames(0);
            putBus(module, mixed.get(block), n);
            mixed.delete(block);
            module._track_finish_block(block);
            wav.set(module.HEAPU8.subarray(module._track_block_pcm(), module._track_block_pcm() + 4 * n),
                headerBytes + 4 * first);
            left.set(heapFloats(module, module._track_playback_left(), n), first);
            right.set(heapFloats(module, module._track_playback_right(), n), first);
            if (block % 8 === 7 || nextFinish === blocks) {
                self.postMessage({ type: 'progress', framesDone: Math.min(frames, first + n) });
            }
            continue;
        }
        if (mixesToo && nextMix < blocks) {
            const block = nextMix++;
            mixed.set(block, mixBlock(module, block));
            if (ports.length === 0 && nextMix % 8 !== 0) continue;  // alone, a look every few blocks
            if (ports.length > 0 && now() - looked < LOOK_EVERY_MS) continue;
        } else {
            // Woken by a message, which has been read by then.
            await new Promise((resolve) => {
                wakeFinisher = resolve;
            });
            wakeFinisher = null;
            looked = now();
            continue;
        }
        await nextTask();
        looked = now();
    }
    module._track_finish_end();
    const renderEnd = now();
    self.postMessage({ type: 'stage', stage: 'writing', renderMs: renderEnd - start });
    // The samples first, for playback to start; then the file and its hash.
    self.postMessage({
        type: 'samples', left, right, frames, sampleRate, trackMs, renderMs: renderEnd - start, renderEnd,
    }, [left.buffer, right.buffer]);
    const subtle = self.crypto && self.crypto.subtle;
    const sha256 = subtle ? hex(await subtle.digest('SHA-256', wav)) : null;
    self.postMessage({ type: 'file', wav, sha256 }, [wav.buffer]);
}

function hex(bytes) {
    return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

// A few blocks from all over the track, mixed and finished and thrown away,
// so that the engine's optimizing compiler has the module's hot code ready
// before the first render: a new module's first blocks run on its quick
// baseline code, several times slower. The compiled code belongs to the
// module, which every later worker is given.
async function warm(module) {
    const blocks = module._track_blocks();
    if (!module._track_finish_start()) return;
    for (let k = 0; k < WARM_BLOCKS; ++k) {
        const block = Math.floor((k * blocks) / WARM_BLOCKS);
        module._track_mix_block(block);
        module._track_finish_block(block);
    }
    module._track_finish_end();
}

function fail(error) {
    self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
}

self.onmessage = ({ data }) => {
    if (data.type === 'stop') {
        stopped = true;
        if (wakeFinisher) wakeFinisher();
    } else if (data.type === 'warm') {
        instantiate(data.module).then(warm).then(() => self.postMessage({ type: 'warm' }), fail);
    } else if (data.type === 'start') {
        instantiate(data.module)
            .then((module) => (data.role === 'finisher' ? finish(module, data.ports) : mix(module, data.port)))
            .catch(fail);
    }
};
