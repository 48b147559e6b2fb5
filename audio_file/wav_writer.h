// The 16-bit two-channel 44100 Hz PCM WAV file of interleaved stereo floats:
// the samples' conversion, the header, and save_wav, which writes it whole.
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

// Puts samples in the byte order of the file (little-endian), in place.
void pcm16_to_little_endian(std::int16_t* samples, int count);

// The 44 bytes that start the file of a track of frames.
void build_wav_header(unsigned char* header, int frames);

// Writes the file at path, replacing an existing one only once the new one is
// complete (see ReplacementFile). On any failure prints the system's reason on
// standard error, as "fopen: ...", "fwrite: ...", "fflush: ...", "fsync: ...",
// "fclose: ..." or "rename: ...", and returns false; path then holds what it
// held before.
bool save_wav(const char* path, const float* samples, int frames);
