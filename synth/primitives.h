// Signal primitives shared by the voices: pure functions in single precision.
#pragma once

#include <cstddef>
#include <cstdint>

#include "note_table.h"

constexpr float TWO_PI = 6.2831855f;

// MIDI note number to hertz, 69 = 440 Hz, equal temperament.
float note_to_hz(int n);

// note_to_hz looked up in a constant table; the same bits.
inline float note_to_hz_from_table(int n) {
    if (n < 0 || n >= static_cast<int>(NOTE_HZ.size())) return note_to_hz(n);
    return NOTE_HZ[static_cast<std::size_t>(n)];
}

// Attack-decay-sustain-release gain at time t since the note began; length is
// the note's nominal length.
float adsr_gain(float t, float attack, float decay, float sustain, float release, float length);

// A 32-bit integer hash mapped to [-1, 1].
float hash_noise(std::uint32_t x);

// Stateless noise keyed by sample index and stream; the same (i, s) always
// gives the same value.
float voice_noise(int i, int s);

// Noise streams of the noisy voices.
constexpr int NOISE_RIM = -2;
constexpr int NOISE_SNARE = -1;
constexpr int NOISE_CLOSED_HAT = 0;
constexpr int NOISE_OPEN_HAT = 1;
constexpr int NOISE_SHAKER = 2;
constexpr int NOISE_TOM = 3;
