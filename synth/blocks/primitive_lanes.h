// adsr_gain and voice_noise lane by lane: the same operations, the scalar
// code's tests as selects.
#pragma once

#include "lanes.h"

namespace SIMD_LEVEL {

// adsr_gain's tests, the last that holds deciding as in its chain of ifs.
inline Floats adsr_gain_lanes(Floats t, float attack, float decay, float sustain, float release, float length) {
    const float unheld = length - attack - decay - release;
    const float hold = 0.0f < unheld ? unheld : 0.0f;  // std::max(0.0f, unheld)
    const Floats r = t - attack - decay - hold;
    Floats g = r < release ? (1.0f - r / release) * sustain : zeros();
    g = t < attack + decay + hold ? zeros() + sustain : g;
    g = t < attack + decay ? (t - attack) / decay * (sustain - 1.0f) + 1.0f : g;
    g = t < attack ? t / attack : g;
    return t <= 0.0f ? zeros() : g;
}

inline Floats hash_noise_lanes(Uints x) {
    x ^= x >> 16;
    x *= 73244475u;
    x ^= x >> 16;
    // 4.656613e-10 is 2^-31: the signed range onto [-1, 1].
    return to_floats(__builtin_bit_cast(Ints, x)) * 4.656613e-10f;
}

inline Floats voice_noise_lanes(Ints frames, int stream) {
    const Uints i = __builtin_bit_cast(Uints, frames);
    return hash_noise_lanes(i * 1664525u + 1081990654u + static_cast<std::uint32_t>(stream) * 22695477u);
}

}  // namespace SIMD_LEVEL
