/*
 * Locates the samples of a 16-bit PCM WAV file by reading only headers through the caller's
 * callback, never the samples. After the RIFF check it walks the chunks: a format chunk is checked
 * and remembered, and the first data chunk after it ends the search. Failures return at once with
 * a reason.
 */
#include "wav_reader.h"

#include <algorithm>
#include <cstring>

#include "little_endian.h"

namespace {

bool read_exact(const ReadAt& read_at, std::uint64_t offset, void* buf, std::size_t n) {
    return read_at(offset, buf, n) == static_cast<long>(n);
}

constexpr unsigned FORMAT_PCM = 1;
constexpr unsigned MAX_CHANNELS = 8;
constexpr unsigned MAX_FRAME_RATE = 768000;

}  // namespace

// On failure *stream may already hold the channels and rate of an accepted format chunk, so its
// fields count only after true.
bool find_pcm_stream(const ReadAt& read_at, std::uint64_t file_bytes, PcmStream* stream, std::string* reason) {
    unsigned char riff[12];
    if (file_bytes < sizeof riff || !read_exact(read_at, 0, riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *reason = "not a WAV file";
        return false;
    }

    bool have_format = false;
    // Once have_format is set this is twice the channel count, never zero, so the remainder taken
    // at the data chunk is defined.
    unsigned block_align = 0;
    // Chunks follow one another, each padded to an even size; the walk stays
    // within the file whatever the sizes claim, and always moves forward.
    for (std::uint64_t offset = sizeof riff; offset + 8 <= file_bytes;) {
        unsigned char head[8];
        if (!read_exact(read_at, offset, head, sizeof head)) break;
        const std::uint64_t size = read_le32(head + 4);
        const std::uint64_t body = offset + 8;

        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < sizeof fmt || body + sizeof fmt > file_bytes || !read_exact(read_at, body, fmt, sizeof fmt)) {
                *reason = "truncated format chunk";
                return false;
            }
            const unsigned format = read_le16(fmt);
            const unsigned channels = read_le16(fmt + 2);
            const std::uint32_t rate = read_le32(fmt + 4);
            const unsigned bits = read_le16(fmt + 14);
            block_align = read_le16(fmt + 12);
            if (format != FORMAT_PCM) {
                *reason = "not integer PCM (format " + std::to_string(format) + ")";
                return false;
            }
            if (bits != 16) {
                *reason = std::to_string(bits) + "-bit samples; only 16-bit PCM can be played";
                return false;
            }
            if (channels == 0 || channels > MAX_CHANNELS || block_align != channels * 2) {
                *reason = "unsupported channel layout";
                return false;
            }
            if (rate == 0 || rate > MAX_FRAME_RATE) {
                *reason = "unsupported sample rate";
                return false;
            }
            stream->channels = static_cast<int>(channels);
            stream->frame_rate = rate;
            have_format = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!have_format) {
                *reason = "no format chunk before the data";
                return false;
            }
            // The header may claim more than the file holds. The loop condition keeps body within
            // file_bytes, so the subtraction cannot wrap. A partial last frame is dropped: 1003
            // stereo bytes become 1000.
            const std::uint64_t present = std::min(size, file_bytes - body);
            stream->data_offset = body;
            stream->data_bytes = present - present % block_align;
            return true;
        }
        // A chunk of 5 bytes at offset 12 has its body at 20 and a pad byte at 25, so the next
        // starts at 26.
        offset = body + size + (size & 1);
    }
    *reason = have_format ? "no data chunk" : "no format chunk";
    return false;
}
