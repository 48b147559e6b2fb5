// The vector forms of the float functions (vector_arrays.h at every level
// this machine runs, and the lane templates of vector_math.h) against the
// scalar functions, bit for bit: IEEE special values, runs of inputs around
// every threshold of the scalar and the vector code, the exceptional inputs
// and random ones. The exhaustive run over all 2^32 inputs at every level is
// check_vector_math.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "float_math.h"
#include "float_math_exceptions.h"
#include "simd_level.h"
#include "vector_arrays.h"
#include "vector_math.h"

namespace {

using ArrayFunction = void (*)(SimdLevel, const float*, float*, std::size_t);

struct Function {
    const char* name;
    ArrayFunction array;
    float (*scalar)(float);
    std::span<const float_math_detail::Exception> exceptions;  // x > 0 only for the odd sin and tanh
    // Bits of |x| where the scalar or the vector code changes method or range.
    std::vector<std::uint32_t> thresholds;
};

const std::vector<Function>& functions() {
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
          0x4b000000u,    // 2^23
          0x4b800000u,    // 2^24, vector and scalar first tries end
          0x7f7fffffu}},  // FLT_MAX
        {"exp", exp_array, float_exp, EXP_EXCEPTIONS,
         {0x33000000u,    // 2^-25
          0x3f000000u,    // 1/2
          0x3eb17218u,    // ln 2 / 2: n changes
          0x42ae0000u,    // 87, the first tries end
          0x42b17218u,    // overflow
          0x42b20000u,    // 89, beyond it +inf
          0x42aeac4fu,    // below minus this, subnormal results
          0x42cff1b4u,    // below minus this, results round to 0
          0x42d00000u}},  // 104, from -104 on +0
        {"exp2", exp2_array, float_exp2, EXP2_EXCEPTIONS,
         {0x33000000u,    // 2^-25
          0x3f000000u,    // 1/2: n changes
          0x3f800000u,    // 1
          0x42fc0000u,    // 126, the first tries end
          0x43000000u,    // 128, from it on +inf
          0x43150000u,    // 149
          0x43160000u}},  // 150, from -150 on +0
        {"tanh", tanh_array, float_tanh, TANH_EXCEPTIONS,
         {0x39800000u,    // 2^-12, below it the vector code returns x
          0x3e000000u,    // 1/8, the scalar code changes method
          0x3e317218u,    // ln 2 / 4: n changes from 0 to 1
          0x41102cb3u,    // results round to 1
          0x41200000u}},  // 10, from it on +-1
    };
    return all;
}

std::vector<SimdLevel> levels() {
    std::vector<SimdLevel> v;
    for (SimdLevel l : {SimdLevel::generic, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512, SimdLevel::neon}) {
        if (simd_level_available(l)) v.push_back(l);
    }
    return v;
}

float from_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
std::uint32_t to_bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Every input of `in` through the array function at `level`, against the
// scalar function, compared as bits (NaN included).
::testing::AssertionResult matches_scalar(const Function& f, SimdLevel level, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    f.array(level, in.data(), out.data(), in.size());
    int wrong = 0;
    ::testing::AssertionResult r = ::testing::AssertionSuccess();
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float want = f.scalar(in[i]);
        if (to_bits(out[i]) != to_bits(want)) {
            if (wrong == 0) r = ::testing::AssertionFailure();
            if (wrong++ < 5) {
                r << "\n  " << f.name << "(" << std::hexfloat << in[i] << " [0x" << std::hex << to_bits(in[i])
                  << "]) at " << simd_level_name(level) << ": " << std::hexfloat << out[i] << ", scalar " << want;
            }
        }
    }
    if (wrong != 0) r << "\n  " << std::dec << wrong << " of " << in.size() << " differ";
    return r;
}

std::vector<float> special_values() {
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
std::vector<float> around_thresholds(const Function& f) {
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
std::vector<float> around_exceptions(const Function& f) {
    std::vector<float> v;
    for (const auto& e : f.exceptions) {
        for (std::uint32_t d = 0; d < 5; ++d) {
            v.push_back(from_bits(e.input + d - 2));
            v.push_back(from_bits((e.input + d - 2) ^ 0x80000000u));
        }
    }
    return v;
}

// Random bit patterns, and random inputs in the ranges the voices use.
std::vector<float> random_inputs(const Function& f, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<float> v;
    const std::string name = f.name;
    std::uniform_real_distribution<float> voice = name == "sin"    ? std::uniform_real_distribution<float>(0, 0x1p22f)
                                                  : name == "exp"  ? std::uniform_real_distribution<float>(-100, 88)
                                                  : name == "exp2" ? std::uniform_real_distribution<float>(-6, 6)
                                                                   : std::uniform_real_distribution<float>(-4, 4);
    for (int i = 0; i < 1 << 16; ++i) {
        v.push_back(from_bits(static_cast<std::uint32_t>(rng())));
        v.push_back(voice(rng));
    }
    return v;
}

class VectorMath : public ::testing::TestWithParam<SimdLevel> {};

TEST_P(VectorMath, SpecialValues) {
    for (const Function& f : functions()) EXPECT_TRUE(matches_scalar(f, GetParam(), special_values()));
}

TEST_P(VectorMath, AroundEveryThreshold) {
    for (const Function& f : functions()) EXPECT_TRUE(matches_scalar(f, GetParam(), around_thresholds(f)));
}

TEST_P(VectorMath, ExceptionalInputs) {
    for (const Function& f : functions()) EXPECT_TRUE(matches_scalar(f, GetParam(), around_exceptions(f)));
}

TEST_P(VectorMath, RandomInputs) {
    for (const Function& f : functions()) EXPECT_TRUE(matches_scalar(f, GetParam(), random_inputs(f, 20261221)));
}

// Every length up to a few vectors, at every offset within a vector: the
// partial last vector, and nothing written past the end.
TEST_P(VectorMath, EveryLengthAndOffset) {
    constexpr std::size_t MOST = 3 * 16 + 3;
    const float guard = 12345.0f;
    std::vector<float> in(MOST + 16);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i) * 0.37f - 5.0f;
    for (const Function& f : functions()) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            for (std::size_t count = 0; count <= MOST; ++count) {
                std::vector<float> out(in.size(), guard);
                f.array(GetParam(), in.data() + offset, out.data() + offset, count);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    const bool inside = i >= offset && i < offset + count;
                    const float want = inside ? f.scalar(in[i]) : guard;
                    ASSERT_EQ(to_bits(out[i]), to_bits(want))
                        << f.name << " at " << simd_level_name(GetParam()) << ", count " << count << ", offset "
                        << offset << ", element " << i;
                }
            }
        }
    }
}

TEST_P(VectorMath, InPlace) {
    for (const Function& f : functions()) {
        std::vector<float> data = random_inputs(f, 5);
        std::vector<float> expected(data.size());
        for (std::size_t i = 0; i < data.size(); ++i) expected[i] = f.scalar(data[i]);
        f.array(GetParam(), data.data(), data.data(), data.size());
        EXPECT_EQ(std::memcmp(data.data(), expected.data(), data.size() * sizeof(float)), 0) << f.name;
    }
}

INSTANTIATE_TEST_SUITE_P(AvailableLevels, VectorMath, ::testing::ValuesIn(levels()),
                         [](const ::testing::TestParamInfo<SimdLevel>& level) {
                             return std::string(simd_level_name(level.param));
                         });

// The lane templates compiled here, for this file's own instruction set, at
// lane counts the array functions do not use.
template <int N>
void expect_lanes_match_scalar(const Function& f, FloatLanes<N> (*lanes)(FloatLanes<N>), const std::vector<float>& in) {
    int wrong = 0;
    for (std::size_t i = 0; i + N <= in.size(); i += N) {
        FloatLanes<N> x;
        std::memcpy(&x, &in[i], sizeof x);
        const FloatLanes<N> r = lanes(x);
        for (int k = 0; k < N; ++k) {
            if (to_bits(r[k]) != to_bits(f.scalar(x[k])) && wrong++ < 5) {
                ADD_FAILURE() << f.name << "<" << N << ">(" << std::hexfloat << x[k] << "): " << r[k] << ", scalar "
                              << f.scalar(x[k]);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << f.name << " over " << N << " lanes";
}

template <int N>
void expect_all_lanes_match_scalar() {
    using V = FloatLanes<N>;
    for (const Function& f : functions()) {
        std::vector<float> in = special_values();
        for (const auto& more : {around_thresholds(f), around_exceptions(f), random_inputs(f, 99)}) {
            in.insert(in.end(), more.begin(), more.end());
        }
        const std::string name = f.name;
        V (*lanes)(V) = name == "sin"    ? [](V x) { return sin_lanes(x); }
                        : name == "exp"  ? [](V x) { return exp_lanes(x); }
                        : name == "exp2" ? [](V x) { return exp2_lanes(x); }
                                         : [](V x) { return tanh_lanes(x); };
        expect_lanes_match_scalar<N>(f, lanes, in);
    }
}

TEST(VectorLanes, OneTwoAndFourLanes) {
    expect_all_lanes_match_scalar<1>();
    expect_all_lanes_match_scalar<2>();
    expect_all_lanes_match_scalar<4>();
}

}  // namespace
