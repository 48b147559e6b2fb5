#include "primitives.h"

#include <algorithm>

#include "float_math.h"

float note_to_hz(int n) {
    // 0.083333336 is 1/12: from semitones to octaves.
    return float_exp2(static_cast<float>(n - 69) * 0.083333336f) * 440.0f;
}

float adsr_gain(float t, float attack, float decay, float sustain, float release, float length) {
    if (t <= 0.0f) return 0.0f;
    const float hold = std::max(0.0f, length - attack - decay - release);
    if (t < attack) return t / attack;
    if (t < attack + decay) return (t - attack) / decay * (sustain - 1.0f) + 1.0f;
    if (t < attack + decay + hold) return sustain;
    const float r = t - attack - decay - hold;
    if (r < release) return (1.0f - r / release) * sustain;
    return 0.0f;
}

float hash_noise(std::uint32_t x) {
    x ^= x >> 16;
    x *= 73244475u;
    x ^= x >> 16;
    // 4.656613e-10 is 2^-31: the signed range onto [-1, 1].
    return static_cast<float>(static_cast<std::int32_t>(x)) * 4.656613e-10f;
}

float voice_noise(int i, int s) {
    const std::uint32_t key = static_cast<std::uint32_t>(i) * 1664525u + 1081990654u +
                              static_cast<std::uint32_t>(s) * 22695477u;
    return hash_noise(key);
}
