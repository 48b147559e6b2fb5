// e^x and 2^x over float lanes, each lane's result the bits of float_exp's
// or float_exp2's.
//
// Method (a lane's first try, in double): 2^x = 2^(n + s) with n = round(x)
// and s = x - n, and e^x = 2^(n + s) with n = round(x * L) and s = x * L - n,
// L = VECTOR_LOG2E (1/ln 2 rounded), these two each a multiply-add; n by the
// 1.5 * 2^52 shift. Then 2^(n + s) = 2^n (1 + s P(s)), P a degree-7 fit of
// (2^s - 1)/s on |s| <= 1/2 + 2^-10 (float_math_vector_constants.h), as
// pairs c[2i] + s c[2i+1] and Horner's scheme in s^2 over them (fewer
// operations than Estrin's, a shorter chain than Horner's), with 2^n added
// to the exponent bits. No table: every lane
// does the same operations. First tries for -151 <= x <= 128 (2^x) and
// -104 <= x <= 89 (e^x): every result from those that round to 0 to those
// that overflow.
//
// For 2^x, n and s are exact (Sterbenz's lemma, or s = x when n = 0), and
// |s| <= 1/2. For e^x, x * L - n rounds once when fused; unfused, the product
// rounds and the difference is exact. Either way s is within u |x L| <=
// 150.1u (u = 2^-53) of x * L - n, and x * L within |x| |L - 1/ln 2| of
// x/ln 2; |s| exceeds 1/2 by at most 2^-45 (n rounds the product, fused or
// not). The scaling by 2^n is exact: 1 + s P(s) lies in [0.7, 1.42] and
// -151 <= n <= 128, so the result is a normal double.
//
// Error of the first try, relative to 2^(n + s) for the s computed. The fit
// and the evaluation of P (generated bounds) times |s| 2^-s <= 0.71, the
// product s P(s) (at most u |2^s - 1| <= 0.3u 2^s, none when fused) and the
// sum 1 + s P(s) (u): VECTOR_EXP2_ERROR below. For e^x, s's own error, as
// above, moves e^x by a factor within ln 2 times it (VECTOR_EXP_ERROR). The
// rounding test uses 2^-38, at least 1.25 times either. A fused multiply-add
// only removes roundings.
//
// The rounding test (uncertain in vector_lanes.h) passes a lane only when no
// rounding boundary lies within the bound of its double result v, so v and
// the true value round to the same float, which the conversion of v gives.
// For v >= 2^-126 the test reads v's own bits. Below, floats are subnormal
// and their rounding boundaries lie 2^-149 apart, as they do in
// [2^-126, 2^-125): the test reads v + 2^-126, which lies there, its
// boundaries those of v moved by 2^-126 = 2^23 * 2^-149. In units of the
// sum's last place, 2^-178, v's error E v is below E 2^52 and the sum's
// rounding is half a unit: together below the E 2^53 units the test allows.
// At the top, the boundary between FLT_MAX and infinity is where the test of
// [2^127, 2^128) puts it, and v at or beyond 2^128 lies 2^-25 v above that
// boundary, far more than its error: it converts to infinity.
//
// Other lanes: x is first limited to [-104, 89] (e^x) or [-151, 128] (2^x),
// whose ends round certainly to +0 and +inf, the results of float_exp and
// float_exp2 beyond them; NaN and the lanes the test does not pass (about
// one in eight thousand) go to the scalar function.
#pragma once

#include <cstdint>
#include <type_traits>

#include "float_math.h"
#include "float_math_vector_constants.h"
#include "vector_lanes.h"

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

constexpr double VECTOR_EXP2_ERROR =
    0.71 * (VECTOR_POW2M1_POLY_FIT + VECTOR_POW2M1_POLY_EVAL) + 0.3 * UNIT_ROUNDOFF + 1.01 * UNIT_ROUNDOFF;
constexpr double VECTOR_EXP_ERROR = VECTOR_EXP2_ERROR + 0.6932 * (150.1 * UNIT_ROUNDOFF + 104 * VECTOR_LOG2E_ERROR);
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
    return mul_add(s2, mul_add(s2, mul_add(s2, a3, a2), a1), a0);
}

// 2^(n + s) for the integer n in kd's low bits (kd = n + 1.5 * 2^52) and
// |s| <= 1/2 + 2^-40, -151 <= n <= 128; with BELOW, the tested double of
// results below 2^-126 moved up by 2^-126 (a compare and an add per lane,
// done only for vectors that have such lanes).
template <bool BELOW, typename D>
[[gnu::always_inline]] inline Tried<D> pow2_first_try(D kd, D s) {
    using Bits = LanesLike<std::uint64_t, D>;
    const D p = mul_add(s, pow2m1_poly(s), splat<D>(1.0));
    // kd's low bits hold n; shifted up to the exponent field, only n's are left
    // (1.5 * 2^52 has twelve zero bits at the bottom).
    const D v = __builtin_bit_cast(D, __builtin_bit_cast(Bits, p) + (__builtin_bit_cast(Bits, kd) << 52));
    if constexpr (!BELOW) {
        return {v, v};
    } else {
        const Bits below = __builtin_bit_cast(Bits, v < 0x1p-126);
        return {v, v + __builtin_bit_cast(D, below & __builtin_bit_cast(Bits, splat<D>(0x1p-126)))};
    }
}

// 2^x: n = round(x), s = x - n, both exact.
template <bool BELOW, typename D>
[[gnu::always_inline]] inline Tried<D> exp2_first_try(D x) {
    const D kd = x + ROUND_SHIFT;
    return pow2_first_try<BELOW>(kd, x - (kd - ROUND_SHIFT));
}

// e^x: n = round(x * L) and s = x * L - n, L = VECTOR_LOG2E, each a
// multiply-add.
template <bool BELOW, typename D>
[[gnu::always_inline]] inline Tried<D> exp_first_try(D x) {
    const D kd = mul_add(x, splat<D>(VECTOR_LOG2E), splat<D>(ROUND_SHIFT));
    return pow2_first_try<BELOW>(kd, mul_add(x, splat<D>(VECTOR_LOG2E), ROUND_SHIFT - kd));
}

// x limited to [lo, hi] first: the values at the ends round certainly to
// +0 and +inf, which the scalar functions give for every x beyond them.
// Results below 2^-126 come only from x below `below`. NaN, and the lanes the
// test does not pass, go to the scalar function.
template <int N, typename F>
[[gnu::always_inline]] inline FloatLanes<N> exp_like(FloatLanes<N> x, float lo, float hi, float below, F kernel,
                                                     float (*scalar)(float)) {
    const FloatLanes<N> limited = clamp(x, lo, hi);
    const FirstTry<N> t = less_bits(limited, FloatLanes<N>{} + below) == 0
                              ? first_try<N>(limited, [&](auto xd) { return kernel(xd, std::false_type()); })
                              : first_try<N>(limited, [&](auto xd) { return kernel(xd, std::true_type()); });
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_EXP_BOUND * 0x1p53);
    return finish<N>(x, t.rounded, nan_bits(x) | uncertain<N>(t.low_bits, ulps), scalar);
}

// 2^-151 rounds to +0 (2^-150, a tie, the scalar function's bound, would
// need the scalar function), 2^128 to +inf.
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> exp2(FloatLanes<N> x) {
    return exp_like<N>(
        x, -151.0f, 128.0f, -125.0f, [](auto xd, auto below) { return exp2_first_try<below()>(xd); }, float_exp2);
}

// e^-104 is below 2^-150 (by 2^-155.2, far more than the test allows) and
// rounds to +0; e^89 above the overflow boundary, with its bits far from a
// rounding boundary of its binade, and rounds to +inf.
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> exp(FloatLanes<N> x) {
    return exp_like<N>(
        x, -104.0f, 89.0f, -87.0f, [](auto xd, auto below) { return exp_first_try<below()>(xd); },
        float_exp);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
