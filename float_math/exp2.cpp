// 2^x for float, correctly rounded.
//
// First try, for |x| <= 126 (results normal floats, v >= 2^-126 too): n = round(x*64),
// s = x*64 - n exact, and exp2_kernel_fast (float_math_core.h): within
// 2^-36.6. EXP2_FAST_ERROR_BOUND = 2^-35. When the rounding test cannot
// decide, which happens for about one input in a thousand, the accurate path
// below starts again.
//
// Accurate path. x*64 is exact in double; n = round(x*64) and s = x*64 - n (exact,
// |s| <= 1/2), and 2^x = 2^((n + s)/64) from exp2_kernel in float_math_core.h:
// a degree-5 polynomial for 2^(s/64), a table of 2^(j/64), j = n mod 64, and an
// exact scaling by 2^(n div 64). The double result is normal for every x in
// range, so subnormal results are rounded once, by the final conversion.
//
// Error of the accurate path: at most 3.1 u (u = 2^-53) relative, since s is exact.
// EXP2_ERROR_BOUND = 2^-51 = 4 u.
//
// Rounding. round_if_certain (float_math_core.h) decides whether the result
// can round only one way; when it can, so does 2^x (integers x give exact powers of
// two, which are floats and pass). Otherwise x is looked up in EXP2_EXCEPTIONS,
// every float x whose 2^x lies within 4 * 2^-51 of a rounding boundary, with
// MPFR's rounding.
//
// Outside the kernel's range: x <= -150 gives +0 (2^-150 is exactly half the
// smallest subnormal, a tie that rounds to the even 0), x >= 128 gives +inf,
// NaN gives NaN.
#include <bit>
#include <cstdint>

#include "float_math.h"
#include "float_math_core.h"
#include "float_math_exceptions.h"

using namespace float_math_detail;

namespace {

[[gnu::noinline]] float accurate_exp2(float x) {
    if (!(x > -150.0f)) return x != x ? x + x : 0.0f;
    if (x >= 128.0f) return x * 0x1p127f;  // +inf
    const double t = static_cast<double>(x) * 64.0;
    const double n = round_to_integer(t);
    const double v = exp2_kernel(static_cast<std::int32_t>(n), t - n);
    float r;
    if (round_if_certain(v, EXP2_ERROR_BOUND, r)) return r;
    return exceptional_result(EXP2_EXCEPTIONS, bit_cast<std::uint32_t>(x), r);
}

}  // namespace

float float_exp2(float x) {
    const std::uint32_t abits = bit_cast<std::uint32_t>(x) & 0x7fffffffu;
    if (abits > 0x42fc0000u) return accurate_exp2(x);  // |x| > 126, inf, NaN
    const double t = static_cast<double>(x) * 64.0;
    const double n = round_to_integer(t);
    const double v = exp2_kernel_fast(static_cast<std::int32_t>(n), t - n);
    float r;
    if (round_if_certain_normal(v, EXP2_FAST_ERROR_BOUND, r)) return r;
    return accurate_exp2(x);
}
