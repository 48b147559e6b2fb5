// The vector forms of the float functions (vector_arrays.h at every level,
// skipped with its reason where this build or processor lacks it, and the lane templates of vector_math.h) against the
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
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bit_cast.h"
#include "float_math.h"
#include "simd_level.h"
#include "vector_arrays.h"
#include "vector_math.h"
#include "sample_inputs.h"

// Levels by name in the test's messages.
static void PrintTo(SimdLevel level, std::ostream* os) { *os << simd_level_name(level); }

namespace {

using namespace sample_inputs;

std::uint32_t to_bits(float x) { return float_math_detail::bit_cast<std::uint32_t>(x); }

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

// Every level of the list: one this build or processor lacks is skipped
// with its reason, so that the output names it as not run.
class VectorMath : public ::testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override {
        if (!simd_level_available(GetParam())) {
            GTEST_SKIP() << simd_level_name(GetParam()) << " not run: " << simd_level_unusable_reason(GetParam());
        }
    }
};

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

INSTANTIATE_TEST_SUITE_P(Levels, VectorMath, ::testing::ValuesIn(ALL_SIMD_LEVELS),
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
