// The inputs where the float functions' forms are most likely to go wrong,
// shared by the vector tests (vector_math_test.cpp) and the sampled
// re-checks of the proofs (check_vector_math, check_float_math --sample):
// IEEE special values, runs of floats around every threshold of the scalar
// and the vector code, the exceptional inputs and their neighbours, the
// floats around every power of two, and random bit patterns drawn from a
// seed.
#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "bit_cast.h"
#include "float_math.h"
#include "float_math_exceptions.h"
#include "simd_level.h"
#include "vector_arrays.h"

namespace sample_inputs {

using ArrayFunction = void (*)(SimdLevel, const float*, float*, std::size_t);

struct Function {
    const char* name;
    ArrayFunction array;
    float (*scalar)(float);
    std::span<const float_math_detail::Exception> exceptions;  // x > 0 only for the odd sin and tanh
    // Bits of |x| where the scalar or the vector code changes method or range.
    std::vector<std::uint32_t> thresholds;
};

inline const std::vector<Function>& functions() {
    static const std::vector<Function> all = {
        {"sin", sin_array, float_sin, SIN_EXCEPTIONS,
         {0x37800000u,    // 2^-16, the scalar first try starts
          0x39800000u,    // 2^-12, below it the vector code returns x
          0x3c490fdbu,    // pi/128, where the scalar table's point moves to pi/64
          0x3f490fdbu,    // pi/4
          0x3fc90fdbu,    // pi/2: n = 1, and the sign flips
          0x40490fdbu,    // pi
          0x4096cbe4u,    // 3pi/2
          0x40c90fdbu,    // 2pi
          0x437ce5f1u,    // the float nearest a multiple of pi/2 below 2^24
          0x4b000000u,    // 2^23
          0x4b800000u,    // 2^24, vector and scalar first tries end
          0x6f79be45u,    // the float nearest a multiple of pi/2 from 2^24 on
          0x7f7fffffu}},  // FLT_MAX
        {"exp", exp_array, float_exp, EXP_EXCEPTIONS,
         {0x33000000u,    // 2^-25
          0x33800000u,    // 2^-24
          0x3f000000u,    // 1/2
          0x3eb17218u,    // ln 2 / 2: n changes
          0x42ae0000u,    // 87: the scalar first try ends, the vector code's tiny results start
          0x42b17218u,    // overflow
          0x42b20000u,    // 89, beyond it +inf
          0x42aeac4fu,    // below minus this, subnormal results
          0x42cff1b4u,    // below minus this, results round to 0
          0x42d00000u}},  // 104, from -104 on +0
        {"exp2", exp2_array, float_exp2, EXP2_EXCEPTIONS,
         {0x33000000u,    // 2^-25
          0x33800000u,    // 2^-24
          0x3f000000u,    // 1/2: n changes
          0x3f800000u,    // 1
          0x42fa0000u,    // 125, the vector code's tiny results start
          0x42fc0000u,    // 126, the scalar first try ends
          0x43000000u,    // 128, from it on +inf
          0x43150000u,    // 149
          0x43160000u,    // 150, from -150 on +0
          0x43170000u}},  // 151, where the vector code limits x
        {"tanh", tanh_array, float_tanh, TANH_EXCEPTIONS,
         {0x39800000u,    // 2^-12, below it the vector code returns x
          0x3e000000u,    // 1/8, the scalar code changes method
          0x3e317218u,    // ln 2 / 4: n changes from 0 to 1
          0x41102cb3u,    // results round to 1
          0x41200000u}},  // 10, from it on +-1
    };
    return all;
}

inline float from_bits(std::uint32_t b) { return float_math_detail::bit_cast<float>(b); }

inline std::vector<float> special_values() {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> v = {0.0f,          -0.0f,        inf,          -inf,        FLT_MIN,      -FLT_MIN,
                            FLT_MAX,       -FLT_MAX,     FLT_TRUE_MIN, -FLT_TRUE_MIN, 1.0f,       -1.0f,
                            0x1p-127f,     -0x1p-127f,   0x1p100f,     -0x1p100f,   0x1.fffffep-14f};
    // NaNs: quiet and signalling, either sign, with payloads.
    for (std::uint32_t b : {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff800001u, 0x7fbfffffu, 0x7fc12345u}) {
        v.push_back(from_bits(b));
    }
    return v;
}

// Runs of consecutive floats, both signs, around each threshold.
inline std::vector<float> around_thresholds(const Function& f) {
    std::vector<float> v;
    for (std::uint32_t t : f.thresholds) {
        for (std::uint32_t b = t - 64; b != t + 64; ++b) {
            if (b > 0x7f800000u) continue;
            v.push_back(from_bits(b));
            v.push_back(from_bits(b | 0x80000000u));
        }
    }
    return v;
}

// Each exceptional input, its negative, and their neighbours.
inline std::vector<float> around_exceptions(const Function& f) {
    std::vector<float> v;
    for (const auto& e : f.exceptions) {
        for (std::uint32_t d = 0; d < 5; ++d) {
            v.push_back(from_bits(e.input + d - 2));
            v.push_back(from_bits((e.input + d - 2) ^ 0x80000000u));
        }
    }
    return v;
}

// The floats within 16 of every power of two and its negative: every binade's
// edges, the subnormals' and the infinities' included.
inline std::vector<float> around_powers_of_two() {
    std::vector<float> v;
    for (std::uint32_t e = 0; e <= 0xffu; ++e) {
        for (std::uint32_t d = 0; d < 32; ++d) {
            const std::uint32_t b = (e << 23) + d - 16;
            if (e == 0 && d < 16) continue;
            if (b > 0x7f800000u) continue;
            v.push_back(from_bits(b));
            v.push_back(from_bits(b | 0x80000000u));
        }
    }
    return v;
}

// The random inputs of a sampled re-check, per function.
inline constexpr std::size_t RANDOM = std::size_t{1} << 23;

// A seed from its text: a commit's hash, or any word (FNV-1a).
inline std::uint64_t seed_of(const char* text) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const char* c = text; *c != '\0'; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 0x100000001b3u;
    return h;
}

// The sampled re-check's inputs for f: all of the above, and `random` bit
// patterns drawn from seed (a different set for each seed, so that each
// commit's check looks somewhere new).
inline std::vector<float> sample(const Function& f, std::uint64_t seed, std::size_t random) {
    std::vector<float> v = special_values();
    for (const auto& more : {around_thresholds(f), around_exceptions(f), around_powers_of_two()}) {
        v.insert(v.end(), more.begin(), more.end());
    }
    std::mt19937_64 rng(seed);
    for (std::size_t i = 0; i < random; ++i) v.push_back(from_bits(static_cast<std::uint32_t>(rng())));
    return v;
}

}  // namespace sample_inputs
