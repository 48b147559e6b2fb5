// sin over float lanes, each lane's result the bits of float_sin's.
//
// Method, for 2^-12 <= |x| < 2^24 (a lane's first try, in double): x/pi =
// n + f with n = round(x * (1/pi)) (by the 1.5 * 2^52 shift) and
// f = ((x*HI - n) + x*MID) + x*LO, 1/pi = HI + MID + LO to 29 + 29 + 53 bits
// (float_math_vector_constants.h); then sin x = (-1)^n sin(pi f) and
// sin(pi f) = f S(f*f), S a degree-6 fit on [0, (1/2 + 2^-20)^2] by Estrin's
// scheme. No table: every lane does the same operations.
//
// The reduction. x*HI and x*MID are exact (24 + 29 bits). x*HI - n is exact:
// for |n| >= 2 by Sterbenz's lemma, and for n = +-1 as long as |x*HI| >= 1/2,
// which could fail only for x within 2^-29 of pi/2 (there the rounded x/pi
// and x*HI differ by less than 2^-31.5), where no float lies (the nearest,
// 0x1.921fb6p+0, is 2^-24.4 away). n may be the other integer next to x/pi
// when x/pi lies within a rounding (2^-30) of a half: |f| <= 1/2 + 2^-29. The two sums round (2u,
// u = 2^-53, relative to f; x*LO is below 2^-38.4 and moves the first sum's
// magnitude by a fraction below 2^-8 of f), the product x*LO rounds by at
// most 2^24 u |LO| and the cut of 1/pi adds 2^24 |1/pi - HI - MID - LO|:
// below 2^-90 absolute. When n != 0, |f| >= 2^-29.48 (x*2/pi lies at least
// 2^-28.48 from every integer for pi/4 < x < 2^24: float_math_exceptions.h),
// so that is 2^-58 relative; when n = 0 it is relative to f = x/pi already.
// f's error eps_f <= 2.02u + 2^-58.
//
// Error of the first try, relative to sin(pi f): f's error moves sin(pi f) by
// at most eps_f (pi f cot(pi f) <= 1); z = f*f rounds (u relative), which
// moves S by at most |z S'(z)| u; S's fit and evaluation (generated bounds,
// over S >= S_MIN); the final product (u). VECTOR_SIN_ERROR below adds them;
// the rounding test uses VECTOR_SIN_BOUND = 2^-42, at least 1.25 times as
// much. A fused multiply-add only removes roundings: the reduction's
// products are exact anyway, and the polynomial's bound counts two roundings
// per multiply-add.
//
// The rounding test (uncertain in vector_lanes.h) passes a lane only when no
// rounding boundary lies within VECTOR_SIN_BOUND of its double result v, so v
// and the true sin x round to the same float. v is a normal float's size:
// |sin x| >= sin(pi 2^-29.48) when n != 0 and >= |x|/2 >= 2^-13 when n = 0.
// The sign flip by n's parity is exact.
//
// Other lanes: |x| < 2^-12 gives x (sin x = x(1 - t) with 0 < t < x^2/6 <
// 2^-26.5, less than half the gap below x, relative: x is the correctly
// rounded result, zeros keep their sign); |x| >= 2^24, inf and NaN, and the
// lanes the test does not pass (about one in a hundred thousand), go to float_sin.
#pragma once

#include <cstdint>

#include "float_math.h"
#include "float_math_vector_constants.h"
#include "vector_lanes.h"

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

constexpr double U = 0x1p-53;
constexpr double VECTOR_SIN_REDUCTION_ERROR = 2.02 * U + 0x1p-58;
constexpr double VECTOR_SIN_ERROR =
    VECTOR_SIN_REDUCTION_ERROR + VECTOR_SIN_POLY_SLOPE * 1.01 * U / VECTOR_SIN_POLY_MIN +
    (VECTOR_SIN_POLY_FIT + VECTOR_SIN_POLY_EVAL) / VECTOR_SIN_POLY_MIN + 1.01 * U;
constexpr double VECTOR_SIN_BOUND = 0x1p-42;
static_assert(VECTOR_SIN_ERROR * 1.25 <= VECTOR_SIN_BOUND, "the first try's error, with a margin");
// The reduction's absolute terms, as counted above.
static_assert(0x1p24 * (U * VECTOR_INV_PI_LO_ABS + VECTOR_INV_PI_CUT) <= 0x1p-90, "absolute error of f");

template <typename D>
[[gnu::always_inline]] inline D sin_first_try(D x) {
    const D kd = x * VECTOR_INV_PI + ROUND_SHIFT;
    const D n = kd - ROUND_SHIFT;
    D f = mul_add(x, splat<D>(VECTOR_INV_PI_HI), -n);
    f = mul_add(x, splat<D>(VECTOR_INV_PI_MID), f);
    f = mul_add(x, splat<D>(VECTOR_INV_PI_LO), f);
    const D z = f * f;
    const D z2 = z * z;
    const double* c = VECTOR_SIN_POLY;
    const D a0 = mul_add(z, c[1], c[0]);
    const D a1 = mul_add(z, c[3], c[2]);
    const D a2 = mul_add(z, c[5], c[4]);
    const D b0 = mul_add(z2, a1, a0);
    const D b1 = mul_add(z2, splat<D>(c[6]), a2);
    const D s = mul_add(z2 * z2, b1, b0);
    const D v = f * s;
    // (-1)^n: n's parity is the lowest bit of kd.
    const LanesLike<std::uint64_t, D> sign = __builtin_bit_cast(LanesLike<std::uint64_t, D>, kd) << 63;
    return __builtin_bit_cast(D, __builtin_bit_cast(LanesLike<std::uint64_t, D>, v) ^ sign);
}

template <int N>
[[gnu::always_inline]] inline FloatLanes<N> sin(FloatLanes<N> x) {
    const Int32Lanes<N> a = abs_bits(x);
    const Int32Lanes<N> tiny = a < 0x39800000;               // |x| < 2^-12
    const Int32Lanes<N> fast = ~tiny & (a < 0x4b800000);     // and below 2^24
    const FirstTry<N> t = first_try<N>(x, [](auto xd) { return sin_first_try(xd); });
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_SIN_BOUND * 0x1p53);
    const Int32Lanes<N> slow = (~tiny & ~fast) | (fast & uncertain<N>(t.low_bits, ulps));
    return finish<N>(x, select(tiny, x, t.rounded), slow, float_sin);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
