// Stores interleaved stereo floats as a 16-bit, two-channel, 44100 Hz PCM WAV file.
#pragma once

#include <cstdint>

constexpr int WAV_HEADER_BYTES = 44;
constexpr int PCM_CHUNK_SAMPLES = 4096;

// The 16-bit value stored for one float sample: clamped to [-1, 1], scaled by
// 32767 and truncated toward zero.
std::int16_t pcm16_from_float(float v);

// pcm16_from_float over count samples, several at a time where the processor
// allows; the same values.
void pcm16_from_floats(const float* samples, int count, std::int16_t* out);

// Writes the file at path (replacing an existing one). On any failure prints
// the system's reason on standard error, as "fopen: ...", "fwrite: ...",
// "fflush: ..." or "fclose: ...", and returns false; a regular file cut short
// by a failed write is emptied, and removed when path names it directly.
bool save_wav(const char* path, const float* samples, int frames);
