// Finds the PCM sample data of a WAV file by walking its RIFF chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct PcmStream {
    int channels = 0;
    unsigned frame_rate = 0;        // frames per second
    std::uint64_t data_offset = 0;  // byte offset of the first frame
    std::uint64_t data_bytes = 0;   // whole frames only, within the file
};

// Reads up to n bytes at offset into buf; returns the count read (short at end
// of file) or -1 on error.
using ReadAt = std::function<long(std::uint64_t offset, void* buf, std::size_t n)>;

// True with *stream filled for a 16-bit PCM file; false with *reason set to a
// short description of what is wrong.
bool find_pcm_stream(const ReadAt& read_at, std::uint64_t file_bytes, PcmStream* stream, std::string* reason);
