// Pieces shared by the float functions of float_math.h: the rounding test,
// the lookup of exceptional inputs and the 2^(n/64) kernel of exp, 2^x and
// tanh. Only + - * / on double, conversions, integer operations and tables.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "synth/float_math_bounds.h"
#include "synth/float_math_constants.h"

// x87 registers keep float and double results in extended precision, which
// breaks the exact steps below and changes the voices' own float arithmetic.
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "float arithmetic is evaluated in extended precision (x87); build with -msse2 -mfpmath=sse"
#endif

namespace float_math_detail {

// Adding and then subtracting 1.5 * 2^52 rounds a double of magnitude below
// 2^51 to the nearest integer (ties to even).
constexpr double ROUND_SHIFT = 0x1.8p52;

inline double round_to_integer(double t) { return (t + ROUND_SHIFT) - ROUND_SHIFT; }

inline double abs_value(double v) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & 0x7fffffffffffffffu);
}

// 2^k for -1022 <= k <= 1023, built from its bits.
inline double power_of_two(int k) {
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The rounding test. v >= 0 is within v * bound of the true value, bound a
// power of two (so v * bound is exact). When v - v*bound and v + v*bound
// round to the same float, so does every value between them, the true one
// included (rounding is monotonic), and that float is stored in r. The sum and
// difference may be rounded to double, which moves them by at most 2^-52 v,
// less than a quarter of the margin that each bound keeps over its proof.
// Fusing v*bound into the sum or difference changes nothing (it is exact).
inline bool round_if_certain(double v, double bound, float& r) {
    const double e = v * bound;
    const float lo = static_cast<float>(v - e);
    const float hi = static_cast<float>(v + e);
    r = lo;
    return lo == hi;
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
// p = 1 + s*P(s) approximates 2^(s/64) within 2^-58.5 (generated fit). Its
// Horner evaluation: P(s) is within about 1.1 u of its value (u = 2^-53, one
// rounding), s*P(s) adds one rounding, and |s*P(s)| <= 0.0055, so these shift p
// by at most 0.0055 * 2.2 u; the final sum rounds once: p is within 1.04 u.
// The table entry is within u of 2^(j/64), the product rounds once, and the
// scaling by 2^k is exact (the result stays a normal double). Relative error
// of the result: at most 3.05 u + 2^-58.5 < 3.1 u. A compiler that fuses the
// multiply-adds only drops roundings from this count.
inline double exp2_kernel(std::int32_t n, double s) {
    const double q = EXP2_POLY[0] + s * (EXP2_POLY[1] + s * (EXP2_POLY[2] + s * (EXP2_POLY[3] + s * EXP2_POLY[4])));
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

}  // namespace float_math_detail
