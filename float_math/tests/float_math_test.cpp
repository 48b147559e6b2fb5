// The float functions of float_math.h: IEEE special values, the inputs
// around every threshold of their code, the exceptional inputs and a random
// sample, each against MPFR or the oracle. The exhaustive run over all 2^32
// inputs is float_math/check-exhaustive.sh.
#include <gtest/gtest.h>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
#include <xmmintrin.h>
#endif

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>

#include "bit_cast.h"
#include "float_environment.h"
#include "float_math_under_test.h"
#include "oracle_math.h"
#include "float_math.h"
#include "float_math_exceptions.h"

namespace {

// The table of exceptional inputs of each function (x > 0 only for the odd
// sin and tanh).
std::span<const float_math_detail::Exception> exceptions(MathFunction f) {
    switch (f) {
        case MathFunction::sin: return SIN_EXCEPTIONS;
        case MathFunction::exp: return EXP_EXCEPTIONS;
        case MathFunction::exp2: return EXP2_EXCEPTIONS;
        case MathFunction::tanh: return TANH_EXCEPTIONS;
    }
    return {};
}

bool is_odd(MathFunction f) { return f == MathFunction::sin || f == MathFunction::tanh; }

float from_bits(std::uint32_t b) { return float_math_detail::bit_cast<float>(b); }
std::uint32_t to_bits(float x) { return float_math_detail::bit_cast<std::uint32_t>(x); }

::testing::AssertionResult same(float actual, float expected) {
    if (same_result(actual, expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << std::hexfloat << actual << ", expected " << expected;
}

constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

struct Special {
    MathFunction f;
    float x;
    float expected;
};

// Values fixed by IEEE 754 and C, or exact by arithmetic: exp2 of 1/2 and
// -1/2 are sqrt(2) and sqrt(1/2), which IEEE sqrt rounds correctly.
TEST(FloatMath, SpecialValues) {
    const Special cases[] = {
        {MathFunction::sin, 0.0f, 0.0f},
        {MathFunction::sin, -0.0f, -0.0f},
        {MathFunction::sin, INF, NAN_F},
        {MathFunction::sin, -INF, NAN_F},
        {MathFunction::sin, NAN_F, NAN_F},
        {MathFunction::sin, 0x1p-149f, 0x1p-149f},  // sin x rounds to x for tiny x
        {MathFunction::sin, -0x1p-149f, -0x1p-149f},
        {MathFunction::sin, FLT_MIN, FLT_MIN},
        {MathFunction::sin, 0x1.fffffep-14f, 0x1.fffffep-14f},
        {MathFunction::exp, 0.0f, 1.0f},
        {MathFunction::exp, -0.0f, 1.0f},
        {MathFunction::exp, INF, INF},
        {MathFunction::exp, -INF, 0.0f},
        {MathFunction::exp, NAN_F, NAN_F},
        {MathFunction::exp, 0x1p-149f, 1.0f},
        {MathFunction::exp, -0x1p-149f, 1.0f},
        {MathFunction::exp, 1.0f, static_cast<float>(2.71828182845904523536)},
        {MathFunction::exp, 89.0f, INF},
        {MathFunction::exp, FLT_MAX, INF},
        {MathFunction::exp, -104.0f, 0.0f},
        {MathFunction::exp, -FLT_MAX, 0.0f},
        {MathFunction::exp2, 0.0f, 1.0f},
        {MathFunction::exp2, -0.0f, 1.0f},
        {MathFunction::exp2, INF, INF},
        {MathFunction::exp2, -INF, 0.0f},
        {MathFunction::exp2, NAN_F, NAN_F},
        {MathFunction::exp2, 0.5f, std::sqrt(2.0f)},
        {MathFunction::exp2, -0.5f, std::sqrt(0.5f)},
        {MathFunction::exp2, 128.0f, INF},
        {MathFunction::exp2, -150.0f, 0.0f},       // 2^-150: a tie between 0 and 2^-149, to even
        {MathFunction::exp2, -149.5f, 0x1p-149f},  // 0.71 of the smallest subnormal
        {MathFunction::exp2, -151.0f, 0.0f},
        {MathFunction::tanh, 0.0f, 0.0f},
        {MathFunction::tanh, -0.0f, -0.0f},
        {MathFunction::tanh, INF, 1.0f},
        {MathFunction::tanh, -INF, -1.0f},
        {MathFunction::tanh, NAN_F, NAN_F},
        {MathFunction::tanh, 0x1p-149f, 0x1p-149f},
        {MathFunction::tanh, -0x1p-149f, -0x1p-149f},
        {MathFunction::tanh, 10.0f, 1.0f},
        {MathFunction::tanh, -FLT_MAX, -1.0f},
    };
    for (const Special& c : cases) {
        EXPECT_TRUE(same(ours(c.f, c.x), c.expected)) << math_function_name(c.f) << "(" << std::hexfloat << c.x << ")";
    }
    // Signs of the zero results.
    EXPECT_FALSE(std::signbit(float_exp(-INF)));
    EXPECT_FALSE(std::signbit(float_exp2(-200.0f)));
}

TEST(FloatMath, Exp2OfEveryIntegerIsExact) {
    for (int k = -149; k <= 127; ++k) {
        const float expected = k >= -126 ? from_bits(static_cast<std::uint32_t>(k + 127) << 23)
                                         : from_bits(1u << (k + 149));  // subnormal powers of two
        EXPECT_TRUE(same(float_exp2(static_cast<float>(k)), expected)) << "2^" << k;
    }
}

// Runs of consecutive floats around each place where the code changes method
// or the result changes range, against MPFR.
TEST(FloatMath, AroundEveryThresholdAgainstMpfr) {
    struct Around {
        MathFunction f;
        float x;
    };
    const Around places[] = {
        {MathFunction::sin, 0x1p-16f},          // the first try starts
        {MathFunction::sin, 0x1p-12f},          // sin x stops rounding to x
        {MathFunction::sin, 0x1.921fb6p-6f},    // pi/128: the first try's table point moves to pi/64
        {MathFunction::sin, 0x1.921fb6p-1f},    // pi/4: reduction starts
        {MathFunction::sin, 0x1.921fb6p+0f},    // pi/2
        {MathFunction::sin, 0x1.921fb6p+1f},    // pi
        {MathFunction::sin, 0x1.921fb6p+2f},    // 2pi: the first try's table starts again
        {MathFunction::sin, 0x1p24f},           // reduction in integers starts
        {MathFunction::sin, 0x1.f9cbe2p+7f},    // the float closest to a multiple of pi/2 below 2^24
        {MathFunction::sin, 0x1.f37c8ap+95f},   // the closest from 2^24 on
        {MathFunction::sin, 0x1p126f},
        {MathFunction::sin, FLT_MAX},
        {MathFunction::exp, 0x1.62e42ep+6f},    // overflow
        {MathFunction::exp, -0x1.5d589ep+6f},   // results become subnormal
        {MathFunction::exp, -0x1.9fe368p+6f},   // results round to 0
        {MathFunction::exp, -104.0f},
        {MathFunction::exp, 89.0f},
        {MathFunction::exp, -87.0f},  // the first try's range
        {MathFunction::exp, 88.0f},
        {MathFunction::exp, 0x1p-24f},
        {MathFunction::exp, -0x1p-25f},
        {MathFunction::exp2, 128.0f},
        {MathFunction::exp2, -126.0f},
        {MathFunction::exp2, -149.0f},
        {MathFunction::exp2, -150.0f},
        {MathFunction::exp2, 0x1p-24f},
        {MathFunction::exp2, -0x1p-25f},
        {MathFunction::tanh, 0x1p-12f},
        {MathFunction::tanh, 0.125f},  // polynomial to exp
        {MathFunction::tanh, 0x1.205966p+3f},  // results round to 1
        {MathFunction::tanh, 10.0f},
    };
    constexpr std::uint32_t RUN = 2048;
    for (const Around& p : places) {
        for (const float sign : {1.0f, -1.0f}) {
            const std::uint32_t centre = to_bits(sign * p.x);
            int failures = 0;
            for (std::uint32_t b = centre - RUN; b != centre + RUN; ++b) {
                const float x = from_bits(b);
                if ((b & 0x7fffffffu) > 0x7f800000u) continue;  // NaN past FLT_MAX
                if (!same_result(ours(p.f, x), mpfr_float(p.f, x)) && failures++ < 5) {
                    ADD_FAILURE() << math_function_name(p.f) << "(" << std::hexfloat << x << "): ours "
                                  << ours(p.f, x) << ", MPFR " << mpfr_float(p.f, x);
                }
            }
            EXPECT_EQ(failures, 0) << math_function_name(p.f) << " around " << std::hexfloat << sign * p.x;
        }
    }
}

// The inputs whose true result lies so close to a rounding boundary that the
// fast path cannot decide them: each, and its negative for the odd functions,
// against MPFR computed here, not the table's stored value.
TEST(FloatMath, HardCasesAgainstMpfr) {
    for (MathFunction f : MATH_FUNCTIONS) {
        for (const auto& e : exceptions(f)) {
            const float x = from_bits(e.input);
            EXPECT_TRUE(same(ours(f, x), mpfr_float(f, x))) << math_function_name(f) << "(" << std::hexfloat << x << ")";
            if (is_odd(f)) {
                EXPECT_TRUE(same(ours(f, -x), mpfr_float(f, -x))) << math_function_name(f) << "(" << std::hexfloat << -x << ")";
            }
        }
    }
}

// Random inputs: all bit patterns alike, and the ranges the voices use.
TEST(FloatMath, RandomInputsAgainstOracle) {
    std::mt19937 rng(20261221);
    for (MathFunction f : MATH_FUNCTIONS) {
        int failures = 0;
        for (int i = 0; i < (1 << 18); ++i) {
            float x = from_bits(static_cast<std::uint32_t>(rng()));
            if (i % 2) {  // voices: sin of phases up to 2^22, exp of -500..1, tanh of -4..4
                const float u = static_cast<float>(rng() >> 8) * 0x1p-24f * 2.0f - 1.0f;
                x = f == MathFunction::sin ? u * 0x1p22f : f == MathFunction::exp ? u * 250.0f - 249.0f : u * 4.0f;
            }
            if (!same_result(ours(f, x), oracle_float(f, x)) && failures++ < 5) {
                ADD_FAILURE() << math_function_name(f) << "(" << std::hexfloat << x << "): ours " << ours(f, x)
                              << ", correctly rounded " << oracle_float(f, x);
            }
        }
        EXPECT_EQ(failures, 0) << math_function_name(f);
    }
}

// The oracle's shortcut (the C library's double function, MPFR only near a
// rounding boundary) against MPFR alone, on random inputs and on every input
// near a boundary that the sample meets.
TEST(FloatMath, OracleAgreesWithMpfrAlone) {
    std::mt19937 rng(7);
    for (MathFunction f : MATH_FUNCTIONS) {
        int near = 0;
        for (int i = 0; i < (1 << 15); ++i) {
            const float x = from_bits(static_cast<std::uint32_t>(rng()));
            bool used_mpfr = false;
            const float o = oracle_float(f, x, &used_mpfr);
            near += used_mpfr;
            EXPECT_TRUE(same(o, mpfr_float(f, x))) << math_function_name(f) << "(" << std::hexfloat << x << ")";
        }
        // The hard cases are near a boundary by construction: the oracle must
        // hand them to MPFR.
        for (const auto& e : exceptions(f)) {
            bool used_mpfr = false;
            const float x = from_bits(e.input);
            EXPECT_TRUE(same(oracle_float(f, x, &used_mpfr), mpfr_float(f, x)));
            EXPECT_TRUE(used_mpfr) << math_function_name(f) << "(" << std::hexfloat << x << ")";
        }
        RecordProperty(std::string(math_function_name(f)) + "_near_boundary", near);
    }
}

// What the oracle's shortcut relies on: the C library's double function
// within LIBM_RELATIVE_ERROR_RELIED_ON of the true value, on random inputs
// of every binade (check_float_math samples many more).
TEST(FloatMath, CLibraryWithinTheOraclesBound) {
    std::mt19937 rng(11);
    for (MathFunction f : MATH_FUNCTIONS) {
        int checked = 0;
        for (int i = 0; i < (1 << 12); ++i) {
            const float x = from_bits(static_cast<std::uint32_t>(rng()));
            if (!oracle_relies_on_libm_bound(libm_double(f, static_cast<double>(x)))) continue;
            ++checked;
            EXPECT_LE(libm_relative_error(f, x), LIBM_RELATIVE_ERROR_RELIED_ON)
                << math_function_name(f) << "(" << std::hexfloat << x << ")";
        }
        EXPECT_GT(checked, 1000) << math_function_name(f);  // the sample is not empty
    }
}

// The check a thread makes of its environment: the default passes, and
// another rounding mode or flushed subnormals do not.
TEST(FloatEnvironment, OnlyTheDefaultPasses) {
    EXPECT_TRUE(float_environment_is_default());
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_FALSE(float_environment_is_default()) << "rounding mode " << mode;
        std::fesetround(FE_TONEAREST);
    }
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    const unsigned csr = _mm_getcsr();
    for (unsigned bit : {0x8000u, 0x0040u}) {  // flush-to-zero, denormals-are-zero
        _mm_setcsr(csr | bit);
        EXPECT_FALSE(float_environment_is_default()) << "MXCSR bit " << std::hex << bit;
        _mm_setcsr(csr);
    }
#endif
    EXPECT_TRUE(float_environment_is_default());
}

// A note number n is 2^((n - 69)/12) times 440 Hz, in float: for every n our exp2
// gives the correctly rounded power, which is also what glibc's powf gives.
TEST(FloatMath, Exp2OfEveryNoteNumber) {
    for (int n = 0; n < 128; ++n) {
        const float y = static_cast<float>(n - 69) * 0.083333336f;
        EXPECT_TRUE(same(float_exp2(y), mpfr_float(MathFunction::exp2, y))) << "note " << n;
        EXPECT_TRUE(same(float_exp2(y), powf(2.0f, y))) << "note " << n;
    }
}

}  // namespace
