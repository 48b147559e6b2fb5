// Feeds arbitrary bytes to the WAV reader as a file's contents.
#include <cstdint>
#include <cstring>
#include <string>

#include "wav_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ReadAt read_at = [&](std::uint64_t offset, void* buf, std::size_t n) -> long {
        if (offset >= size) return 0;
        const std::size_t count = std::min<std::size_t>(n, size - static_cast<std::size_t>(offset));
        std::memcpy(buf, data + offset, count);
        return static_cast<long>(count);
    };
    PcmStream stream;
    std::string reason;
    if (find_pcm_stream(read_at, size, &stream, &reason)) {
        // What playback relies on: whole frames, all within the file.
        const std::uint64_t frame_bytes = static_cast<std::uint64_t>(stream.channels) * 2;
        if (stream.channels < 1 || stream.frame_rate == 0) __builtin_trap();
        if (stream.data_offset + stream.data_bytes > size) __builtin_trap();
        if (stream.data_bytes % frame_bytes != 0) __builtin_trap();
    } else if (reason.empty()) {
        __builtin_trap();  // a refusal always says why
    }
    return 0;
}
