// Pieces shared by the float functions of float_math.h: the rounding test,
// the lookup of exceptional inputs and the 2^(n/64) kernel of exp, 2^x and
// tanh. Only + - * / on double, conversions, integer operations and tables.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "bit_cast.h"
#include "float_math_bounds.h"
#include "float_math_constants.h"

namespace float_math_detail {

// Adding and then subtracting 1.5 * 2^52 rounds a double of magnitude below
// 2^51 to the nearest integer (ties to even).
constexpr double ROUND_SHIFT = 0x1.8p52;

inline double round_to_integer(double t) { return (t + ROUND_SHIFT) - ROUND_SHIFT; }

inline double abs_value(double v) {
    return bit_cast<double>(bit_cast<std::uint64_t>(v) & 0x7fffffffffffffffu);
}

// 2^k for -1022 <= k <= 1023, built from its bits.
inline double power_of_two(int k) {
    return bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The rounding test. v >= 0 is within v * bound of the true value, bound a
// power of two at least 1.1 times the proven error. Two cases:
// - v in float's normal range (2^-126 <= v < 2^128): the float nearest to v
//   keeps the top 24 of its 53 significant bits, and the only rounding
//   boundary near v lies where the 29 dropped bits read 2^28 (in units of v's
//   last place, ulp). v * bound < bound * 2^53 ulp = T ulp, so when the dropped
//   bits are more than T from 2^28 no boundary lies within the error and the
//   float nearest to v is the correctly rounded result. Integer operations
//   only: nothing here for a compiler to contract.
// - elsewhere (subnormal or zero results, or beyond 2^128): v - v*bound and
//   v + v*bound (v*bound is exact) are converted; if both round to the same
//   float, so does every value between them (rounding is monotonic), the true
//   one included. The sum and difference round by at most 2^-53 v, less than
//   the margin of 0.1 bound.
// On success the result is in r; either way r is the float nearest to v.
inline bool round_if_certain(double v, double bound, float& r) {
    r = static_cast<float>(v);
    const std::uint64_t b = bit_cast<std::uint64_t>(v);
    const std::uint32_t exponent = static_cast<std::uint32_t>(b >> 52);  // v >= 0: no sign bit
    if (exponent - (1023u - 126u) <= 253u) {
        const std::uint32_t t = static_cast<std::uint32_t>(bound * 0x1p53);
        const std::uint32_t dropped = static_cast<std::uint32_t>(b) & 0x1fffffffu;
        return dropped - (0x10000000u - t) > 2 * t;
    }
    const double e = v * bound;
    return static_cast<float>(v - e) == static_cast<float>(v + e);
}

// The first case alone, for a v >= 0 that the caller knows is in float's
// normal range.
inline bool round_if_certain_normal(double v, double bound, float& r) {
    r = static_cast<float>(v);
    const std::uint32_t t = static_cast<std::uint32_t>(bound * 0x1p53);
    const std::uint32_t dropped = static_cast<std::uint32_t>(bit_cast<std::uint64_t>(v)) & 0x1fffffffu;
    return dropped - (0x10000000u - t) > 2 * t;
}

struct Exception {
    std::uint32_t input;  // the input's bits
    float result;         // its correctly rounded result
};

// The correctly rounded result of an input whose fast result failed the
// rounding test; the table holds every input whose true value lies close
// enough to a rounding boundary for that to happen. `fallback` is returned
// for an input not in it (which the exhaustive check shows never happens).
template <std::size_t N>
float exceptional_result(const Exception (&table)[N], std::uint32_t input, float fallback) {
    const Exception* end = table + N;
    const Exception* e =
        std::lower_bound(table, end, input, [](const Exception& a, std::uint32_t b) { return a.input < b; });
    return e != end && e->input == input ? e->result : fallback;
}

// 2^((n + s)/64) for an integer n with -9664 <= n <= 8256 and |s| <= 1/2 + 2^-10.
//
// p = 1 + s*P(s) approximates 2^(s/64) within 2^-58.5 (generated fit). P(s) by
// Estrin's scheme, (c0 + c1 s) + s^2 ((c2 + c3 s) + s^2 c4): c0 = ln2/64
// dominates (the other terms add at most 0.3% to it), so P(s) is within
// 2.02 u (u = 2^-53: the two sums that carry c0, and a little). s*P(s) adds a
// rounding and is at most 0.0055, so p = 1 + s*P(s) is within 1.02 u. The
// table entry is within u of 2^(j/64), the product rounds once, and the
// scaling by 2^k is exact (the result stays a normal double). Relative error
// of the result: at most 3.02 u + 2^-58.5 < 3.1 u. A compiler that fuses the
// multiply-adds only drops roundings from this count.
inline double exp2_kernel(std::int32_t n, double s) {
    const double s2 = s * s;
    const double q =
        (EXP2_POLY[0] + s * EXP2_POLY[1]) + s2 * ((EXP2_POLY[2] + s * EXP2_POLY[3]) + s2 * EXP2_POLY[4]);
    const double p = 1.0 + s * q;
    const std::int32_t j = n & 63;
    const std::int32_t k = n >> 6;  // floor(n / 64)
    return EXP2_TABLE[j] * p * power_of_two(k);
}

// e^y for a float y with |y| <= 110 (not needed beyond), as 2^((n + s)/64):
// y * 64/ln2 = y*HI + y*LO where y*HI is exact (24 + 29 bits), n is y*HI
// rounded to an integer, y*HI - n is exact, and s = (y*HI - n) + y*LO. The
// error of s is at most u |s| + 2^-70 (the rounding of y*LO, the cut of
// 64/ln2 and the final sum), which moves e^y by a factor within ln2/64 of it:
// below 2^-60, and the kernel's 3.1 u bound holds with 3.11 u.
inline double exp_kernel(float y) {
    const double yd = y;
    const double t = yd * LOG2E_64_HI;
    const double n = round_to_integer(t);
    const double s = (t - n) + yd * LOG2E_64_LO;
    return exp2_kernel(static_cast<std::int32_t>(n), s);
}

// The fast first try of exp and exp2: 2^((n + s)/64) for an integer n and
// |s| <= 1/2 + 2^-10 whose result is a normal float, with the degree-3 fit of
// 2^(s/64) (within 2^-35.7 * |s| <= 2^-36.7) and the table entry scaled by
// 2^k through its exponent bits (exact, the result stays normal). The
// roundings add about 3 u: within 2^-36.6, relative.
inline double exp2_kernel_fast(std::int32_t n, double s) {
    const double q = (EXP2_POLY_FAST[0] + s * EXP2_POLY_FAST[1]) + (s * s) * EXP2_POLY_FAST[2];
    const double p = 1.0 + s * q;
    const std::uint64_t scaled =
        bit_cast<std::uint64_t>(EXP2_TABLE[n & 63]) + (static_cast<std::uint64_t>(std::int64_t{n >> 6}) << 52);
    return bit_cast<double>(scaled) * p;
}

}  // namespace float_math_detail
