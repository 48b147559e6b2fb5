#include "wav_writer.h"

// The conversion to 16 bits uses the target's baseline SSE2 where it has it
// (x86-64, and i686 as cmake/float_exactness.cmake builds it): no vector
// level of cmake/simd_levels.cmake, nothing to dispatch, and the same bytes
// as the scalar loop, which every same-bytes row checks.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "little_endian.h"
#include "replacement_file.h"

void build_wav_header(unsigned char* h, int frames) {
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames) * 4u;
    std::memcpy(h + 0, "RIFF", 4);
    write_le32(h + 4, data_bytes + 36u);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    write_le32(h + 16, 16);      // fmt chunk size
    write_le16(h + 20, 1);       // integer PCM
    write_le16(h + 22, 2);       // channels
    write_le32(h + 24, 44100);   // frames per second
    write_le32(h + 28, 176400);  // bytes per second
    write_le16(h + 32, 4);       // bytes per frame
    write_le16(h + 34, 16);      // bits per sample
    std::memcpy(h + 36, "data", 4);
    write_le32(h + 40, data_bytes);
}

void pcm16_to_little_endian(std::int16_t* chunk, int count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (int k = 0; k < count; ++k) {
            const auto u = static_cast<std::uint16_t>(chunk[k]);
            chunk[k] = static_cast<std::int16_t>((u >> 8) | (u << 8));
        }
    }
}

std::int16_t pcm16_from_float(float v) {
    const float x = v < -1.0f ? -1.0f : std::min(1.0f, v);
    return static_cast<std::int16_t>(static_cast<int>(x * 32767.0f));
}

void pcm16_from_floats(const float* samples, int count, std::int16_t* out) {
    int k = 0;
#if defined(__SSE2__)
    // Eight at a time, the same operations: minps(v, 1) is v < 1 ? v : 1
    // (1 for NaN, as std::min(1.0f, v)); maxps(x, -1) then gives -1 where
    // v < -1 and keeps x elsewhere; the product rounds as the scalar one;
    // cvttps2dq truncates toward zero; and packssdw narrows without changing
    // a value, since all lie within +-32767.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 scale = _mm_set1_ps(32767.0f);
    for (; k + 8 <= count; k += 8) {
        const __m128 a = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(samples + k), one), minus_one);
        const __m128 b = _mm_max_ps(_mm_min_ps(_mm_loadu_ps(samples + k + 4), one), minus_one);
        const __m128i low = _mm_cvttps_epi32(_mm_mul_ps(a, scale));
        const __m128i high = _mm_cvttps_epi32(_mm_mul_ps(b, scale));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(low, high));
    }
#endif
    for (; k < count; ++k) out[k] = pcm16_from_float(samples[k]);
}

bool save_wav(const char* path, const float* samples, int frames) {
    // Four chunks to a write of the stream, and the chunk, on the heap: no
    // large array on a thread's stack. Declared before the file, so that the
    // buffer outlives the stream. Should setvbuf refuse, the stream keeps its
    // own.
    constexpr std::size_t STREAM_BUFFER_BYTES = 4 * PCM_CHUNK_SAMPLES * sizeof(std::int16_t);
    const std::unique_ptr<char[]> stream_buffer(new (std::nothrow) char[STREAM_BUFFER_BYTES]);
    const std::unique_ptr<std::int16_t[]> pcm_chunk(new (std::nothrow) std::int16_t[PCM_CHUNK_SAMPLES]);
    ReplacementFile file;
    if (!file.open(path)) return false;
    if (pcm_chunk == nullptr) {
        file.fail("fwrite", ENOMEM);
        return false;
    }
    std::FILE* f = file.stream();
    if (stream_buffer != nullptr) std::setvbuf(f, stream_buffer.get(), _IOFBF, STREAM_BUFFER_BYTES);

    unsigned char header[WAV_HEADER_BYTES];
    build_wav_header(header, frames);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;

    const long total = static_cast<long>(frames) * 2;
    for (long first = 0; ok && first < total; first += PCM_CHUNK_SAMPLES) {
        const int count = static_cast<int>(std::min<long>(PCM_CHUNK_SAMPLES, total - first));
        pcm16_from_floats(samples + first, count, pcm_chunk.get());
        pcm16_to_little_endian(pcm_chunk.get(), count);
        ok = std::fwrite(pcm_chunk.get(), sizeof pcm_chunk[0], static_cast<std::size_t>(count), f) ==
             static_cast<std::size_t>(count);
    }
    if (!ok) {
        file.fail("fwrite", errno);
        return false;  // the file is discarded, the old one left as it was
    }
    return file.commit();
}
