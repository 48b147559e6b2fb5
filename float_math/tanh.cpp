// tanh for float, correctly rounded.
//
// Method, for a = |x| (tanh is odd):
// - a <= 1/8: tanh a = a + (a*z)*Q(z), z = a*a, Q a degree-5 fit within 2^-55.6
//   (absolute; times z <= 1/64), by Estrin's scheme. The correction is below
//   a/190 and carries about 6 u of rounding (u = 2^-53), the final sum one
//   more: within 1.04 u.
// - 1/8 < a < 10: tanh a = (E - 1)/(E + 1) with E = e^(2a) from exp_kernel
//   (2a is exact, E within 3.11 u). With E's error eps, the quotient moves by a
//   factor 1 + 2E eps/(E^2 - 1), at most 3.96 eps at E = e^(1/4); with the three
//   roundings of -, + and /: within 15.4 u.
// - a >= 10: tanh a rounds to 1 (1 - tanh 10 < 2^-27, below half an ulp of 1).
// TANH_ERROR_BOUND = 2^-48 = 32 u.
//
// Rounding. round_if_certain (float_math_core.h) decides whether the result
// can round only one way. If not, a is looked up in
// TANH_EXCEPTIONS: every float a > 0 whose tanh lies within 4 * 2^-48 of a
// rounding boundary, with MPFR's rounding (a failed test puts a boundary
// within 3 * 2^-48 of the true value).
#include <bit>
#include <cstdint>

#include "float_math.h"
#include "float_math_core.h"
#include "float_math_exceptions.h"

using namespace float_math_detail;

float float_tanh(float x) {
    const std::uint32_t bits = bit_cast<std::uint32_t>(x);
    const std::uint32_t abits = bits & 0x7fffffffu;
    const float a = bit_cast<float>(abits);
    float r;
    if (!(a < 10.0f)) {
        if (a != a) return x + x;
        r = 1.0f;
    } else {
        double v;
        if (a <= 0.125f) {
            const double ad = a;
            const double z = ad * ad;
            const double z2 = z * z;
            const double q = (TANH_POLY[0] + z * TANH_POLY[1]) +
                             z2 * ((TANH_POLY[2] + z * TANH_POLY[3]) + z2 * (TANH_POLY[4] + z * TANH_POLY[5]));
            v = ad + (ad * z) * q;
        } else {
            const double e = exp_kernel(a + a);
            v = (e - 1.0) / (e + 1.0);
        }
        if (!round_if_certain(v, TANH_ERROR_BOUND, r)) r = exceptional_result(TANH_EXCEPTIONS, abits, r);
    }
    return bit_cast<float>(bit_cast<std::uint32_t>(r) | (bits & 0x80000000u));
}
