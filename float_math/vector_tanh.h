// tanh over float lanes, each lane's result the bits of float_tanh's.
//
// Method, for a = |x| with 2^-12 <= a <= 10 (a lane's first try, in double;
// tanh is odd and the sign is put back on the float): tanh a = E/(E + 2)
// with E = e^(2a) - 1 = 2^(n + s) - 1, n = round(a * K) and s = a * K - n,
// K = 2 VECTOR_LOG2E (2/ln 2 rounded), each a multiply-add (n by the
// 1.5 * 2^52 shift), and
//   E = 2^n (2^s - 1) + (2^n - 1),  2^s - 1 = s P(s),
// P the fit of vector_exp.h, without the 2^s - 1 = e^(2a) - 1 cancelling for
// small a. No table, no branch between the small and the large arguments.
//
// s = a * K - n rounds once when fused; unfused, the product rounds and the
// difference is exact (Sterbenz's lemma, or n = 0). n <= 29, so 2^n - 1 is
// an integer below 2^29 and 2^n (s P(s)) a scaling by a power of two: E
// rounds once, fused or not.
//
// Error of the first try, relative to tanh a (u = 2^-53). n + s is within
// 1.26u (n + s) of a * 2/ln 2 (a rounding of a * K, and K's own error, 0.13u
// relative): the value for an a' within 1.26u of a, which moves tanh by at
// most as much (2a/sinh 2a <= 1). Then, for that s: s P(s) is within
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
// rounded result, zeros keep their sign); a is limited to 10, whose tanh
// (1 - 2^-27.9) rounds certainly to 1, the result of float_tanh from 10 on;
// NaN and the lanes the test does not pass (about one in two thousand) go to
// float_tanh.
#pragma once

#include <cstdint>

#include "float_math.h"
#include "float_math_vector_constants.h"
#include "vector_exp.h"
#include "vector_lanes.h"

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

constexpr double VECTOR_TANH_RHO =
    (VECTOR_POW2M1_POLY_FIT + VECTOR_POW2M1_POLY_EVAL) / VECTOR_POW2M1_POLY_MIN + 1.01 * UNIT_ROUNDOFF;
constexpr double VECTOR_TANH_ERROR = 1.26 * UNIT_ROUNDOFF + 1.42 * VECTOR_TANH_RHO + 1.01 * UNIT_ROUNDOFF + 2.02 * UNIT_ROUNDOFF;
constexpr double VECTOR_TANH_BOUND = 0x1p-36;
static_assert(UNIT_ROUNDOFF + VECTOR_LOG2E_ERROR / VECTOR_LOG2E <= 1.26 * UNIT_ROUNDOFF, "t's error, relative");
static_assert(VECTOR_TANH_ERROR * 1.25 <= VECTOR_TANH_BOUND, "the first try's error, with a margin");

template <typename D>
[[gnu::always_inline]] inline Tried<D> tanh_first_try(D a) {
    const D kd = mul_add(a, splat<D>(2 * VECTOR_LOG2E), splat<D>(ROUND_SHIFT));
    const D s = mul_add(a, splat<D>(2 * VECTOR_LOG2E), ROUND_SHIFT - kd);
    const D q = s * pow2m1_poly(s);
    // 2^n from n in kd's low bits, shifted up to the exponent field.
    using Bits = LanesLike<std::uint64_t, D>;
    const D two_n = __builtin_bit_cast(D, (__builtin_bit_cast(Bits, kd) << 52) + __builtin_bit_cast(std::uint64_t, 1.0));
    const D e = mul_add(q, two_n, two_n - 1.0);
    const D v = e / (e + 2.0);
    return {v, v};
}

// |x| is limited to 10 first: tanh 10 rounds certainly to 1, which
// float_tanh gives from 10 on.
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> tanh(FloatLanes<N> x) {
    const Int32Lanes<N> a = abs_bits(x);
    const UInt32Lanes<N> sign = bits_of(x) & 0x80000000u;
    const FloatLanes<N> limited = clamp(__builtin_bit_cast(FloatLanes<N>, a), 0.0f, 10.0f);
    const FirstTry<N> t = first_try<N>(limited, [](auto ad) { return tanh_first_try(ad); });
    const Int32Lanes<N> tiny_from = Int32Lanes<N>{} + 0x39800000;  // 2^-12
    const std::uint32_t ulps = static_cast<std::uint32_t>(VECTOR_TANH_BOUND * 0x1p53);
    const unsigned slow = nan_bits(x) | (uncertain<N>(t.low_bits, ulps) & ~less_bits(a, tiny_from));
    const FloatLanes<N> r = a < tiny_from ? x : __builtin_bit_cast(FloatLanes<N>, bits_of(t.rounded) | sign);
    return finish<N>(x, r, slow, float_tanh);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
