// Signal primitives shared by the voices, in single precision: the envelope
// and the noise are templates over the lane type (lane_math.h), so that one
// frame and a vector of frames compute them with the same formula.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lane_math.h"
#include "note_table.h"

constexpr float TWO_PI = 6.2831855f;

// Returns the pitch in hertz of MIDI note n, 69 being 440 Hz, in equal
// temperament.
float note_to_hz(int n);

// Returns note_to_hz(n) from a constant table, with the same bits.
inline float note_to_hz_from_table(int n) {
    if (n < 0 || n >= static_cast<int>(NOTE_HZ.size())) return note_to_hz(n);
    return NOTE_HZ[static_cast<std::size_t>(n)];
}

// Returns the pitch of a pattern's note n, and 0 Hz for a rest (n <= 0).
inline float pattern_note_hz(int n) {
    return n > 0 ? note_to_hz_from_table(n) : 0.0f;
}

// Each noisy voice draws its noise from a stream of its own.
constexpr int NOISE_RIM = -2;
constexpr int NOISE_SNARE = -1;
constexpr int NOISE_CLOSED_HAT = 0;
constexpr int NOISE_OPEN_HAT = 1;
constexpr int NOISE_SHAKER = 2;
constexpr int NOISE_TOM = 3;

inline namespace FLOAT_MATH_LANES_LEVEL {

// Returns the attack-decay-sustain-release gain at time t since the note
// began; length is the note's nominal length. The stages are tested from the
// last to the first, so the earliest that holds decides, as a chain of ifs
// from the first would.
template <typename L>
[[gnu::always_inline]] inline L adsr_gain(L t, float attack, float decay, float sustain, float release, float length) {
    const float unheld = length - attack - decay - release;
    const float hold = 0.0f < unheld ? unheld : 0.0f;
    const L r = t - attack - decay - hold;
    L g = select(r < release, (1.0f - r / release) * sustain, L{});
    g = select(t < attack + decay + hold, splat<L>(sustain), g);
    g = select(t < attack + decay, (t - attack) / decay * (sustain - 1.0f) + 1.0f, g);
    g = select(t < attack, t / attack, g);
    return select(t <= 0.0f, L{}, g);
}

// Maps a 32-bit integer hash of x onto [-1, 1].
template <typename L = float>
[[gnu::always_inline]] inline L hash_noise(BitsOf<L> x) {
    x ^= x >> 16;
    x *= 73244475u;
    x ^= x >> 16;
    // 4.656613e-10 is 2^-31: the signed range onto [-1, 1].
    return signed_to_lanes<L>(x) * 4.656613e-10f;
}

// Returns the noise of stream s at sample i; the same (i, s) always gives
// the same value.
template <typename L = float>
[[gnu::always_inline]] inline L voice_noise(FramesOf<L> i, int s) {
    return hash_noise<L>(bits_of(i) * 1664525u + 1081990654u + static_cast<std::uint32_t>(s) * 22695477u);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
