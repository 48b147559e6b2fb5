// tanh over float lanes, each lane's result the bits of float_tanh's.
//
// Method, for a = |x| with 2^-12 <= a < 10 (a lane's first try, in double;
// tanh is odd and the sign is put back on the float): tanh a = E/(E + 2)
// with E = e^(2a) - 1 = 2^t - 1, t = a * (2/ln 2) rounded, n = round(t) (by
// the 1.5 * 2^52 shift), s = t - n and
//   E = 2^n (2^s - 1) + (2^n - 1),  2^s - 1 = s P(s),
// P the fit of vector_exp.h, without the 2^s - 1 = e^(2a) - 1 cancelling for
// small a. No table, no branch between the small and the large arguments.
//
// Exact steps: s = t - n (Sterbenz's lemma, or n = 0); n <= 29, so 2^n - 1 is
// an integer below 2^29 and 2^n (s P(s)) a scaling by a power of two: E rounds
// once, fused or not.
//
// Error of the first try, relative to tanh a (u = 2^-53). t is within
// 1.26u t of a * 2/ln 2 (the product, and 2 VECTOR_LOG2E's error, 0.13u
// relative): the value for an a' within 1.26u of a, which moves tanh by at most
// as much (2a/sinh 2a <= 1). Then, for that t: s P(s) is within
// rho = (FIT + EVAL)/P_MIN + 1.01u of 2^s - 1, relative (generated bounds;
// |2^s - 1| >= P_MIN |s|); E adds its rounding to 2^n |2^s - 1| rho, which is
// at most 1.42 rho E (at n = 1, s = -1/2 - 2^-10, the worst case); the
// quotient's relative sensitivity to E is 2/(E + 2) <= 1; the sum E + 2 and
// the division round once each. VECTOR_TANH_ERROR below adds them; the
// rounding test uses VECTOR_TANH_BOUND = 2^-36, at least 1.25 times as much.
// A fused multiply-add only removes roundings.
//
// The rounding test (uncertain in vector_lanes.h) passes a lane only when no
// rounding boundary lies within the bound of its double result v, so v and
// the true tanh a round to the same float, a normal one (tanh a > 2^-13).
//
// Other lanes: a < 2^-12 gives x (tanh x = x(1 - t) with 0 < t < x^2/3 <
// 2^-25.5, less than half the gap below x, relative: x is the correctly
// rounded result, zeros keep their sign); a >= 10 gives +-1 as float_tanh
// does; NaN and the lanes the test does not pass (about one in two thousand)
// go to float_tanh.
#pragma once

#include <cstdint>

#include "float_math.h"
#include "float_math_vector_constants.h"
#include "vector_exp.h"
#include "vector_lanes.h"

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

constexpr double VECTOR_TANH_RHO =
    (VECTOR_POW2M1_POLY_FIT + VECTOR_POW2M1_POLY_EVAL) / VECTOR_POW2M1_POLY_MIN + 1.01 * 0x1p-53;
constexpr double VECTOR_TANH_ERROR = 1.26 * 0x1p-53 + 1.42 * VECTOR_TANH_RHO + 1.01 * 0x1p-53 + 2.02 * 0x1p-53;
constexpr double VECTOR_TANH_BOUND = 0x1p-36;
static_assert(0x1p-53 + VECTOR_LOG2E_ERROR / VECTOR_LOG2E <= 1.26 * 0x1p-53, "t's error, relative");
static_assert(VECTOR_TANH_ERROR * 1.25 <= VECTOR_TANH_BOUND, "the first try's error, with a margin");

template <typename D>
[[gnu::always_inline]] inline D tanh_first_try(D a) {
    const D t = a * (2 * VECTOR_LOG2E);
    const D kd = t + ROUND_SHIFT;
    const D s = t - (kd - ROUND_SHIFT);
    const D q = s * pow2m1_poly(s);
    // 2^n from n in kd's low bits, shifted up to the exponent field.
    const D two_n = __builtin_bit_cast(D, (__builtin_bit_cast(LanesLike<std::uint64_t, D>, kd) << 52) +
                                                               __builtin_bit_cast(std::uint64_t, 1.0));
    const D e = mul_add(q, two_n, two_n - 1.0);
    return e / (e + 2.0);
}

template <int N>
[[gnu::always_inline]] inline FloatLanes<N> tanh(FloatLanes<N> x) {
    const Int32Lanes<N> a = abs_bits(x);
    const UInt32Lanes<N> sign = bits_of(x) & 0x80000000u;
    const FirstTry<N> t =
        first_try<N>(__builtin_bit_cast(FloatLanes<N>, bits_of(x) ^ sign), [](auto ad) { return tanh_first_try(ad); });
    const Int32Lanes<N> tiny = a < 0x39800000;                      // a < 2^-12
    const Int32Lanes<N> one = (a >= 0x41200000) & (a <= 0x7f800000);  // 10 <= a <= inf
    const Int32Lanes<N> fast = ~tiny & (a < 0x41200000);
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_TANH_BOUND * 0x1p53);
    const Int32Lanes<N> slow = ~(tiny | one | fast) | (fast & uncertain<N>(t.low_bits, ulps));
    const FloatLanes<N> magnitude = select(one, FloatLanes<N>{} + 1.0f, t.rounded);
    const FloatLanes<N> r = select(tiny, x, __builtin_bit_cast(FloatLanes<N>, bits_of(magnitude) | sign));
    return finish<N>(x, r, slow, float_tanh);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
