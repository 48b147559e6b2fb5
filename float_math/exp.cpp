// e^x for float, correctly rounded.
//
// First try, for |x| <= 87 (results normal floats): t = x * 64/ln2 in one
// product (within 2u|t| <= 2^-38.8 of x*64/ln2, which moves e^x by 2^-45.3),
// n = round(t), s = t - n exact, and exp2_kernel_fast (float_math_core.h):
// within 2^-36.5. EXP_FAST_ERROR_BOUND = 2^-35. When the rounding test cannot
// decide, which happens for about one input in a thousand, the accurate path
// below starts again.
//
// Accurate path. e^x = 2^((n + s)/64) with n = round(x * 64/ln2) and |s| <= 1/2 + 2^-17
// (exp_kernel in float_math_core.h): 2^(s/64) from a degree-5 polynomial, 2^(j/64)
// from a table of 64 doubles, j = n mod 64, and an exact scaling by 2^(n div 64).
// The double result stays normal down to e^-104, so results that round to
// float subnormals or to zero are rounded once, by the final conversion.
//
// Error of the accurate path: at most 3.11 u (u = 2^-53) relative, as counted in
// float_math_core.h. EXP_ERROR_BOUND = 2^-51 = 4 u.
//
// Rounding. round_if_certain (float_math_core.h) decides whether the result
// can round only one way; when it can, so does e^x. Otherwise x is looked up in
// EXP_EXCEPTIONS: every float x whose e^x lies within 4 * 2^-51 of a rounding
// boundary (including the one between FLT_MAX and infinity and those between
// subnormals), with MPFR's rounding, is there.
//
// Outside the kernel's range: x <= -104 gives +0 (e^-104 < 2^-150, half the
// smallest subnormal), x > 89 gives +inf, NaN gives NaN.
#include <bit>
#include <cstdint>

#include "float_math.h"
#include "float_math_core.h"
#include "float_math_exceptions.h"

using namespace float_math_detail;

namespace {

[[gnu::noinline]] float accurate_exp(float x) {
    if (!(x > -104.0f)) return x != x ? x + x : 0.0f;
    if (x > 89.0f) return x * 0x1p127f;  // +inf
    const double v = exp_kernel(x);
    float r;
    if (round_if_certain(v, EXP_ERROR_BOUND, r)) return r;
    return exceptional_result(EXP_EXCEPTIONS, bit_cast<std::uint32_t>(x), r);
}

}  // namespace

float float_exp(float x) {
    const std::uint32_t abits = bit_cast<std::uint32_t>(x) & 0x7fffffffu;
    if (abits > 0x42ae0000u) return accurate_exp(x);  // |x| > 87, inf, NaN
    const double t = static_cast<double>(x) * LOG2E_64;
    const double n = round_to_integer(t);
    const double v = exp2_kernel_fast(static_cast<std::int32_t>(n), t - n);
    float r;
    if (round_if_certain_normal(v, EXP_FAST_ERROR_BOUND, r)) return r;
    return accurate_exp(x);
}
