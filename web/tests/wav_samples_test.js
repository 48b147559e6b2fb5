// The samples Web Audio is given, read from WAV files built byte by byte.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { pcm16Channels } from '../wav_samples.js';

// A RIFF WAVE file of the given chunks, each [id, bytes].
function riff(chunks) {
    const parts = chunks.map(([id, body]) => {
        const padded = new Uint8Array(8 + body.length + (body.length & 1));
        padded.set(new TextEncoder().encode(id), 0);
        new DataView(padded.buffer).setUint32(4, body.length, true);
        padded.set(body, 8);
        return padded;
    });
    const size = parts.reduce((n, p) => n + p.length, 4);
    const file = new Uint8Array(8 + size);
    file.set(new TextEncoder().encode('RIFF'), 0);
    new DataView(file.buffer).setUint32(4, size, true);
    file.set(new TextEncoder().encode('WAVE'), 8);
    let at = 12;
    for (const p of parts) {
        file.set(p, at);
        at += p.length;
    }
    return file;
}

function fmt({ code = 1, channels = 2, rate = 44100, bits = 16 } = {}) {
    const body = new Uint8Array(16);
    const v = new DataView(body.buffer);
    v.setUint16(0, code, true);
    v.setUint16(2, channels, true);
    v.setUint32(4, rate, true);
    v.setUint32(8, rate * channels * (bits / 8), true);
    v.setUint16(12, channels * (bits / 8), true);
    v.setUint16(14, bits, true);
    return body;
}

function pcm(values) {
    const body = new Uint8Array(values.length * 2);
    values.forEach((s, k) => new DataView(body.buffer).setInt16(2 * k, s, true));
    return body;
}

test('the 16-bit values divided by 32768, left and right apart', () => {
    const file = riff([['fmt ', fmt()], ['data', pcm([0, -32768, 32767, 1, -1, 16384])]]);
    const { sampleRate, frames, channels } = pcm16Channels(file);
    assert.equal(sampleRate, 44100);
    assert.equal(frames, 3);
    assert.deepEqual(Array.from(channels[0]), [0, 32767 / 32768, -1 / 32768]);
    assert.deepEqual(Array.from(channels[1]), [-1, 1 / 32768, 0.5]);
});

test('chunks are walked, not assumed at the 44-byte offsets', () => {
    // An odd-sized chunk before fmt and its pad byte, and a file inside a larger buffer.
    const file = riff([['LIST', new Uint8Array([1, 2, 3])], ['fmt ', fmt({ channels: 1, rate: 8000 })],
        ['data', pcm([100, -100])]]);
    const shifted = new Uint8Array(file.length + 5);
    shifted.set(file, 5);
    const { sampleRate, channels } = pcm16Channels(shifted.subarray(5));
    assert.equal(sampleRate, 8000);
    assert.deepEqual(Array.from(channels[0]), [100 / 32768, -100 / 32768]);
});

test('files it cannot play are refused with the reason', () => {
    const cases = [
        [new Uint8Array(4), /not a RIFF WAVE file/],
        [riff([['fmt ', fmt({ bits: 8 })], ['data', new Uint8Array(4)]]), /not 16-bit integer PCM/],
        [riff([['fmt ', fmt({ code: 3, bits: 16 })], ['data', new Uint8Array(4)]]), /not 16-bit integer PCM/],
        [riff([['data', pcm([1, 2])], ['fmt ', fmt()]]), /data chunk comes before the fmt chunk/],
        [riff([['fmt ', fmt()]]), /no data chunk/],
        [riff([['fmt ', fmt()], ['data', pcm([1, 2])]]).subarray(0, 46), /data chunk runs past the end/],
    ];
    for (const [file, reason] of cases) assert.throws(() => pcm16Channels(file), reason);
});
