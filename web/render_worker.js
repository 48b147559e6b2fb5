// One of the render's workers (web/track_render.js starts them): an
// instance of the track's WebAssembly module, compiled once by the page and
// handed over, on this one thread. Each mixes the blocks it is asked for,
// and masters them once they are echoed when the finisher does not; the
// first, the finisher, hands out the blocks, echoes them in order as their
// buses come in, writes the mastered ones into the file, and sends the page
// the samples to play and then the WAV file and its SHA-256. A page needs no
// shared memory for this, so it runs on any server and inside other pages.
// A 'stop' message is read by the finisher between blocks and by a mixer
// between its batches: a stopped render ends at once, before the page even
// terminates its workers.
//
// Every stage and the blocks themselves come from synth, through the
// module: the blocks' frames (track_blocks, track_block_first_frame,
// track_block_frames), the mix (track_mix_block), the native pipeline's echo
// stage over a block's whole bus (track_echo_block) and the master with the
// file's samples (track_master_block). What this file adds is the
// scheduling that workers without shared memory need: which worker mixes
// and masters which block, the echo of one block after the other on the
// finisher, and the copies of the buses and samples between them.
//
// From the page: {type: 'start', module, role: 'finisher', ports} or
// {type: 'start', module, role: 'mixer', port}, each perhaps with level (a
// check's: the vector level to run, proven or not), then perhaps {type: 'stop'};
// or {type: 'warm', module}, answered by {type: 'warm'}, after which the
// same worker may be started with its instance ready.
// To the page, from the finisher: {type: 'stage', stage: 'rendering'|'writing', ...},
// {type: 'progress', framesDone}, {type: 'blocks', from, left, right} (the
// samples for Web Audio of the frames from `from` on, in order, as soon as
// they and all before them are mastered), {type: 'samples', left, right, ...},
// {type: 'file', wav, sha256}; from any: {type: 'failed', message}.
// Between the finisher and a mixer, on its port, for a batch of count
// blocks from block on: {block, count} to mix, answered by {block, count,
// buses} (each block's left, right and send, block after block). Where the
// finisher leaves the master to the mixers (MASTERS_ALL_BELOW_MIXERS), then
// {block, count, echoed} (each block's left and right after the echo) to
// master, answered by {block, count, pcm, left, right} (their bytes of the
// file and their samples for Web Audio).
'use strict';

importScripts('track.js');

let stopped = false;
let wakeFinisher = null;  // resolves the finisher's wait for a mixer's block

// Blocks go to a mixer CHUNK_BLOCKS at a time, two messages each way. Each
// message costs the finisher, whose work is the render's serial part: in
// Chromium with eight workers, batches of two or four blocks made the
// render slower than batches of six or eight. A mixer is given CHUNKS_AHEAD of
// them, so that it still has work while the finisher has not yet read its
// messages.
const CHUNK_BLOCKS = 8;
const CHUNKS_AHEAD = 2;
// The finisher reads its messages after a block of its own once this long
// has passed since it last did: each look costs a task of the event loop.
const LOOK_EVERY_MS = 2;
// The blocks a warm-up mixes (see warm).
const WARM_BLOCKS = 16;
// The finisher mixes and finishes the track's first blocks itself, at once,
// and playback starts on them, while the mixers start (the page starts them
// once the first block is there) and begin on the blocks after them: 0.74 s
// of sound, which covers the mixers' start on a machine of one processor.
const OWN_FIRST_BLOCKS = 8;
// Samples go to the page block by block while the finisher makes the first
// blocks itself, so that the sound never waits on a mixer that is still
// starting; then once this many more blocks follow in order.
const SEND_EVERY_BLOCKS = 8;
// With fewer mixers than this the finisher masters every block itself,
// which saves a message each way for each batch; with more, its serial work
// bounds the render, and it hands each block back to its mixer to master
// once echoed. In headless Chromium on fifteen processors, mastering all
// itself rendered as fast with 2 workers, 10 to 13% faster with 3 to 5, as
// fast with 6 or 7, and 10% slower with 8.
const MASTERS_ALL_BELOW_MIXERS = 5;

let warmed = null;  // the instance a warm-up made, for the render that follows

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

// Copies the block in the module's bus into buses from index at on: its
// frames of left, then of right, then of send.
function takeBus(module, frames, buses, at) {
    buses.set(heapFloats(module, module._track_bus_left(), frames), at);
    buses.set(heapFloats(module, module._track_bus_right(), frames), at + frames);
    buses.set(heapFloats(module, module._track_bus_send(), frames), at + 2 * frames);
}

// Puts a block's bus, as takeBus copied it, back into the module's bus.
function putBus(module, bus, frames) {
    const heap = module.HEAPF32;
    heap.set(bus.subarray(0, frames), module._track_bus_left() >> 2);
    heap.set(bus.subarray(frames, 2 * frames), module._track_bus_right() >> 2);
    heap.set(bus.subarray(2 * frames, 3 * frames), module._track_bus_send() >> 2);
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

// The frames of the blocks first to first + count - 1, which follow each
// other in the track.
function framesOf(module, first, count) {
    let frames = 0;
    for (let block = first; block < first + count; ++block) frames += module._track_block_frames(block);
    return frames;
}

// Mixes the blocks and returns their buses, block after block, each its
// left, right and send.
function mixBlocks(module, first, count) {
    const buses = new Float32Array(3 * framesOf(module, first, count));
    for (let block = first, at = 0; block < first + count; ++block) {
        const n = module._track_block_frames(block);
        module._track_mix_block(block);
        takeBus(module, n, buses, at);
        at += 3 * n;
    }
    return buses;
}

// Masters the echoed blocks (each block's left then right) and returns
// {pcm, left, right}: their bytes of the file and their samples for Web
// Audio.
function masterBlocks(module, first, count, echoed) {
    const frames = framesOf(module, first, count);
    const pcm = new Uint8Array(4 * frames);
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    const heap = module.HEAPF32;
    for (let block = first, at = 0; block < first + count; ++block) {
        const n = module._track_block_frames(block);
        heap.set(echoed.subarray(2 * at, 2 * at + n), module._track_bus_left() >> 2);
        heap.set(echoed.subarray(2 * at + n, 2 * at + 2 * n), module._track_bus_right() >> 2);
        module._track_master_block(block);
        pcm.set(module.HEAPU8.subarray(module._track_block_pcm(), module._track_block_pcm() + 4 * n), 4 * at);
        left.set(heapFloats(module, module._track_playback_left(), n), at);
        right.set(heapFloats(module, module._track_playback_right(), n), at);
        at += n;
    }
    return { pcm, left, right };
}

// A mixer: mixes the blocks it is given and sends the finisher their buses;
// masters them once the finisher sends back their echoed left and right.
function mix(module, port) {
    port.onmessage = ({ data }) => {
        if (stopped) return;
        if (data.echoed) {
            const { pcm, left, right } = masterBlocks(module, data.block, data.count, data.echoed);
            port.postMessage({ block: data.block, count: data.count, pcm, left, right },
                [pcm.buffer, left.buffer, right.buffer]);
        } else {
            const buses = mixBlocks(module, data.block, data.count);
            port.postMessage({ block: data.block, count: data.count, buses }, [buses.buffer]);
        }
    };
}

async function finish(module, ports) {
    const frames = module._track_frames();
    const blocks = module._track_blocks();
    const blockFrames = module._track_block_frames(0);
    const sampleRate = module._track_sample_rate();
    const trackMs = module._track_ms();
    if (!module._track_finish_start()) throw new Error('error: out of memory');
    self.postMessage({ type: 'stage', stage: 'rendering', frames, sampleRate, trackMs });
    const start = now();

    // The file and the samples for Web Audio, filled in as the blocks are mastered.
    const headerBytes = 44;
    const wav = new Uint8Array(headerBytes + 4 * frames);
    wav.set(module.HEAPU8.subarray(module._track_wav_header(), module._track_wav_header() + headerBytes));
    const left = new Float32Array(frames);
    const right = new Float32Array(frames);
    let framesDone = 0;
    let reported = 0;
    // The blocks mastered, and the frames from 0 on that are, sent so far.
    const mastered = new Uint8Array(blocks);
    let inOrder = 0;
    let sent = 0;
    let sendEvery = 1;
    const place = (first, count, pcm, blockLeft, blockRight) => {
        const at = module._track_block_first_frame(first);
        wav.set(pcm, headerBytes + 4 * at);
        left.set(blockLeft, at);
        right.set(blockRight, at);
        framesDone += blockLeft.length;
        mastered.fill(1, first, first + count);
        while (inOrder < blocks && mastered[inOrder]) ++inOrder;
        const ready = inOrder < blocks ? module._track_block_first_frame(inOrder) : frames;
        if (ready > sent && (sent === 0 || ready - sent >= sendEvery * blockFrames || ready === frames)) {
            const runLeft = left.slice(sent, ready);
            const runRight = right.slice(sent, ready);
            self.postMessage({ type: 'blocks', from: sent, left: runLeft, right: runRight },
                [runLeft.buffer, runRight.buffer]);
            sent = ready;
        }
        if (framesDone - reported >= 8 * blockFrames || framesDone === frames) {
            reported = framesDone;
            self.postMessage({ type: 'progress', framesDone });
        }
    };

    // The blocks mixed and not yet echoed: block -> {bus, batch}, its left,
    // right and send, and the batch ({block, count, echoed, port}) of a
    // block its mixer masters, or null for one this worker masters.
    const mixed = new Map();
    // With three mixers or more this worker only echoes and writes: that is
    // the render's one serial part, and they keep up with it. With fewer, it
    // also mixes whenever it has nothing to echo.
    const mixesToo = ports.length < 3;
    const mastersAll = ports.length < MASTERS_ALL_BELOW_MIXERS;
    const ownFirst = ports.length > 0 ? Math.min(OWN_FIRST_BLOCKS, blocks) : 0;
    let nextMix = ownFirst;
    let nextEcho = 0;
    const give = (port) => {
        if (nextMix >= blocks || stopped) return;
        const count = Math.min(CHUNK_BLOCKS, blocks - nextMix);
        port.postMessage({ block: nextMix, count });
        nextMix += count;
    };
    for (const port of ports) {
        port.onmessage = ({ data }) => {
            if (data.buses) {
                const echoed = mastersAll ? null : new Float32Array((2 * data.buses.length) / 3);
                const batch = echoed && { block: data.block, count: data.count, echoed, port };
                for (let block = data.block, at = 0; block < data.block + data.count; ++block) {
                    const n = module._track_block_frames(block);
                    mixed.set(block, { bus: data.buses.subarray(at, at + 3 * n), batch });
                    at += 3 * n;
                }
                give(port);
            } else {
                place(data.block, data.count, data.pcm, data.left, data.right);
            }
            if (wakeFinisher) wakeFinisher();
        };
    }
    for (let k = 0; k < CHUNKS_AHEAD; ++k) ports.forEach(give);

    // The echo and the master of the block in the module's bus, which is the
    // next to echo.
    const finishInBus = (block, n) => {
        module._track_finish_block(block);
        place(block, 1, module.HEAPU8.subarray(module._track_block_pcm(), module._track_block_pcm() + 4 * n),
            heapFloats(module, module._track_playback_left(), n),
            heapFloats(module, module._track_playback_right(), n));
    };
    // The echo of the next block, as soon as it is mixed: the one serial
    // stage.
    const echoNext = () => {
        const block = nextEcho++;
        const n = module._track_block_frames(block);
        const { bus, batch } = mixed.get(block);
        mixed.delete(block);
        putBus(module, bus, n);
        if (!batch) {
            finishInBus(block, n);
            return;
        }
        module._track_echo_block(block);
        const at = 2 * (module._track_block_first_frame(block) - module._track_block_first_frame(batch.block));
        batch.echoed.set(heapFloats(module, module._track_bus_left(), n), at);
        batch.echoed.set(heapFloats(module, module._track_bus_right(), n), at + n);
        if (block === batch.block + batch.count - 1) {
            batch.port.postMessage({ block: batch.block, count: batch.count, echoed: batch.echoed },
                [batch.echoed.buffer]);
        }
    };

    // The first blocks, here and now, for playback to start on.
    for (; nextEcho < ownFirst; ++nextEcho) {
        module._track_mix_block(nextEcho);
        finishInBus(nextEcho, module._track_block_frames(nextEcho));
    }
    sendEvery = SEND_EVERY_BLOCKS;

    let looked = now();
    while (framesDone < frames) {
        if (stopped) return;
        if (mixed.has(nextEcho)) {
            echoNext();
            continue;
        }
        if (mixesToo && nextMix < blocks) {
            // A block of its own is finished at once when it is the next to
            // echo, else kept until it is.
            const block = nextMix++;
            const n = module._track_block_frames(block);
            module._track_mix_block(block);
            if (block === nextEcho) {
                ++nextEcho;
                finishInBus(block, n);
            } else {
                const bus = new Float32Array(3 * n);
                takeBus(module, n, bus, 0);
                mixed.set(block, { bus, batch: null });
            }
            if (ports.length === 0 && (block + 1) % 8 !== 0) continue;  // alone, a look every few blocks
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

// Runs the block code of the level named name from the first block on.
function useLevel(module, name) {
    const room = module._track_level_name_room();
    module.HEAPU8.fill(0, room, room + 32);
    module.HEAPU8.set(new TextEncoder().encode(name).subarray(0, 31), room);
    if (!module._track_use_level()) throw new Error(`no vector level named ${name} runs here`);
    return module;
}

function fail(error) {
    self.postMessage({ type: 'failed', message: String(error && error.message ? error.message : error) });
}

self.onmessage = ({ data }) => {
    if (data.type === 'stop') {
        stopped = true;
        if (wakeFinisher) wakeFinisher();
    } else if (data.type === 'warm') {
        warmed = instantiate(data.module);
        warmed.then(warm).then(() => self.postMessage({ type: 'warm' }), fail);
    } else if (data.type === 'start') {
        (warmed || instantiate(data.module))
            .then((module) => (data.level ? useLevel(module, data.level) : module))
            .then((module) => (data.role === 'finisher' ? finish(module, data.ports) : mix(module, data.port)))
            .catch(fail);
    }
};
