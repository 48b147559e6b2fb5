// e^x and 2^x over float lanes, each lane's result the bits of float_exp's
// or float_exp2's.
//
// Method (a lane's first try, in double): 2^t with t = x for 2^x and
// t = x * (1/ln 2) rounded for e^x; n = round(t) (by the 1.5 * 2^52 shift),
// s = t - n, and 2^t = 2^n (1 + s P(s)), P a degree-7 fit of (2^s - 1)/s on
// |s| <= 1/2 + 2^-10 (float_math_vector_constants.h) by Estrin's scheme, with
// 2^n added to the exponent bits. No table: every lane does the same
// operations. First tries for |x| <= 126 (2^x) and |x| <= 87 (e^x), whose
// results are normal floats.
//
// s is exact: t - n by Sterbenz's lemma when n != 0, and s = t when n = 0;
// |s| <= 1/2 (or 2^-46 more, should a compiler fuse t + 1.5 * 2^52 into the
// product, which rounds x/ln 2 once instead of t: inside the fit's interval
// either way). The scaling by 2^n is exact: 1 + s P(s) lies in [0.7, 1.42]
// and |n| <= 126.
//
// Error of the first try, relative to 2^t for the t computed. The fit and the
// evaluation of P (generated bounds) times |s| 2^-s <= 0.71, the product
// s P(s) (at most u |2^s - 1| <= 0.3u 2^s, u = 2^-53, none when fused) and
// the sum 1 + s P(s) (u): VECTOR_EXP2_ERROR below. For e^x, t's own error,
// u |t| <= 125.6 u from the product and |x| |VECTOR_LOG2E - 1/ln 2| <= 87 *
// 2^-55.45 from the constant, moves e^x by a factor within ln 2 times their
// sum (VECTOR_EXP_ERROR). The rounding test uses 2^-38, at least 1.25 times
// either. A fused multiply-add only removes roundings.
//
// The rounding test (uncertain in vector_lanes.h) passes a lane only when no
// rounding boundary lies within the bound of its double result v, so v and
// the true value round to the same float, a normal one in these ranges.
//
// Other lanes: x > 89 (e^x) or x >= 128 (2^x) gives +inf, x <= -104 (e^x) or
// x <= -150 (2^x) gives +0, as in float_exp and float_exp2; NaN, the ranges
// between (results near overflow and subnormal results) and the lanes the
// test does not pass (about one in eight thousand) go to the scalar function.
#pragma once

#include <cstdint>

#include "float_math.h"
#include "float_math_vector_constants.h"
#include "vector_lanes.h"

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

constexpr double VECTOR_EXP2_ERROR =
    0.71 * (VECTOR_POW2M1_POLY_FIT + VECTOR_POW2M1_POLY_EVAL) + 0.3 * 0x1p-53 + 1.01 * 0x1p-53;
constexpr double VECTOR_EXP_ERROR = VECTOR_EXP2_ERROR + 0.6932 * (125.6 * 0x1p-53 + 87 * VECTOR_LOG2E_ERROR);
constexpr double VECTOR_EXP_BOUND = 0x1p-38;
static_assert(VECTOR_EXP_ERROR * 1.25 <= VECTOR_EXP_BOUND, "the first try's error, with a margin");
static_assert(VECTOR_POW2M1_POLY_MAX * (0.5 + 0x1p-10) <= 0.42, "1 + s P(s) stays below 1.42");

// P(s), (2^s - 1)/s.
template <typename D>
[[gnu::always_inline]] inline D pow2m1_poly(D s) {
    const double* c = VECTOR_POW2M1_POLY;
    const D s2 = s * s;
    const D a0 = mul_add(s, c[1], c[0]);
    const D a1 = mul_add(s, c[3], c[2]);
    const D a2 = mul_add(s, c[5], c[4]);
    const D a3 = mul_add(s, c[7], c[6]);
    const D b0 = mul_add(s2, a1, a0);
    const D b1 = mul_add(s2, a3, a2);
    return mul_add(s2 * s2, b1, b0);
}

// 2^t for |t| <= 126 + 2^-40.
template <typename D>
[[gnu::always_inline]] inline D pow2_first_try(D t) {
    const D kd = t + ROUND_SHIFT;
    const D s = t - (kd - ROUND_SHIFT);
    const D p = mul_add(s, pow2m1_poly(s), splat<D>(1.0));
    // kd's low bits hold n; shifted up to the exponent field, only n's are left
    // (1.5 * 2^52 has twelve zero bits at the bottom).
    const LanesLike<std::uint64_t, D> scale = __builtin_bit_cast(LanesLike<std::uint64_t, D>, kd) << 52;
    return __builtin_bit_cast(D, __builtin_bit_cast(LanesLike<std::uint64_t, D>, p) + scale);
}

// The lanes of e^x or 2^x outside the first try: the bits of |x| up to
// which it runs, and from which the result is +inf (x > 0) or +0 (x < 0).
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> exp_like(FloatLanes<N> x, FloatLanes<N> r, std::int32_t fast_limit,
                                                     std::int32_t inf_from, std::int32_t zero_from,
                                                     Int32Lanes<N> uncertain_lanes, float (*scalar)(float)) {
    const Int32Lanes<N> a = abs_bits(x);
    const Int32Lanes<N> negative = __builtin_bit_cast(Int32Lanes<N>, x) < 0;
    const Int32Lanes<N> number = a <= 0x7f800000;
    const Int32Lanes<N> fast = a <= fast_limit;
    const Int32Lanes<N> inf = number & ~negative & (a >= inf_from);
    const Int32Lanes<N> zero = number & negative & (a >= zero_from);
    const Int32Lanes<N> slow = ~(fast | inf | zero) | (fast & uncertain_lanes);
    r = select(inf, FloatLanes<N>{} + __builtin_inff(), select(zero, FloatLanes<N>{}, r));
    return finish<N>(x, r, slow, scalar);
}

template <int N>
[[gnu::always_inline]] inline FloatLanes<N> exp2(FloatLanes<N> x) {
    const FirstTry<N> t = first_try<N>(x, [](auto xd) { return pow2_first_try(xd); });
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_EXP_BOUND * 0x1p53);
    // |x| <= 126; x >= 128; x <= -150.
    return exp_like<N>(x, t.rounded, 0x42fc0000, 0x43000000, 0x43160000, uncertain<N>(t.low_bits, ulps), float_exp2);
}

template <int N>
[[gnu::always_inline]] inline FloatLanes<N> exp(FloatLanes<N> x) {
    const FirstTry<N> t = first_try<N>(x, [](auto xd) { return pow2_first_try(xd * VECTOR_LOG2E); });
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_EXP_BOUND * 0x1p53);
    // |x| <= 87; x > 89; x <= -104.
    return exp_like<N>(x, t.rounded, 0x42ae0000, 0x42b20001, 0x42d00000, uncertain<N>(t.low_bits, ulps), float_exp);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
