// The samples of the track's WAV file as Web Audio plays them: the 16-bit
// values the file holds, each divided by 32768, one array per channel.

function fourCC(bytes, offset) {
    return String.fromCharCode(bytes[offset], bytes[offset + 1], bytes[offset + 2], bytes[offset + 3]);
}

// {sampleRate, frames, channels: [Float32Array, ...]} of a 16-bit PCM WAV
// file; throws an Error that says what is wrong with any other.
export function pcm16Channels(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    if (bytes.byteLength < 12 || fourCC(bytes, 0) !== 'RIFF' || fourCC(bytes, 8) !== 'WAVE') {
        throw new Error('not a RIFF WAVE file');
    }
    let format = null;
    // The chunks in turn; each is padded to an even length.
    for (let offset = 12; offset + 8 <= bytes.byteLength; ) {
        const id = fourCC(bytes, offset);
        const size = view.getUint32(offset + 4, true);
        const body = offset + 8;
        if (body + size > bytes.byteLength) throw new Error(`the ${id.trim()} chunk runs past the end of the file`);
        if (id === 'fmt ') {
            if (size < 16) throw new Error('the fmt chunk is too short');
            format = {
                code: view.getUint16(body, true),
                channels: view.getUint16(body + 2, true),
                sampleRate: view.getUint32(body + 4, true),
                bits: view.getUint16(body + 14, true),
            };
            if (format.code !== 1 || format.bits !== 16 || format.channels < 1) {
                throw new Error('not 16-bit integer PCM');
            }
        } else if (id === 'data') {
            if (format === null) throw new Error('the data chunk comes before the fmt chunk');
            const frameBytes = 2 * format.channels;
            const frames = Math.floor(size / frameBytes);
            const channels = Array.from({ length: format.channels }, () => new Float32Array(frames));
            for (let f = 0, at = body; f < frames; ++f) {
                for (let c = 0; c < format.channels; ++c, at += 2) channels[c][f] = view.getInt16(at, true) / 32768;
            }
            return { sampleRate: format.sampleRate, frames, channels };
        }
        offset = body + size + (size & 1);
    }
    throw new Error('no data chunk');
}
