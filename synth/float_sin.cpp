// sin for float, correctly rounded.
//
// Method. For |x| < pi/4 the argument is used as it is, t = x. Otherwise
// x = n*pi/2 + t with |t| <= pi/4 (a hair more from the rounding of n):
// - below 2^20, in double: n = round(x * 2/pi), and t = ((x - n*C1) - n*C2) - n*C3
//   with pi/2 = C1 + C2 + C3 + 2^-122.9. n*C1 and n*C2 are exact (33-bit constants,
//   n < 2^20), x - n*C1 is exact (Sterbenz: n*C1/2 <= x <= 2*n*C1), and the two
//   other subtractions round once each. The generator finds |t| >= 2^-28 for every
//   float here, so the error of t is at most 2u |t| + 2^-99 < 2.01 u |t|
//   (u = 2^-53).
// - from 2^20 on, in integers: with x = m * 2^(e-23), x*2/pi mod 4 is m times a
//   128-bit window of the bits of 2/pi, modulo 2^128, read as 2.126 fixed point;
//   the bits before the window contribute multiples of 4 and those after it less
//   than 2^-102. The fraction is centred to [-1/2, 1/2] and converted to double
//   from its top 64 bits (one rounding), then multiplied by pi/2 in double. The
//   generator finds |fraction| >= 2^-29.9 here, so t is within 2.37 u |t|.
// Then sin x = +-sin t or +-cos t by the quadrant n mod 4, with
// sin t = t + t*(z*S(z)) and cos t = 1 + z*C(z), z = t*t, S and C fits of degree
// 6 within 2^-56.6 and 2^-60.2 (absolute, tools/float_math/gen_constants.py).
//
// Error of the fast path, relative, from the rounding of every step: at most
// 5 u for sin t (t's own error passes into sin t with a factor t*cos t/sin t <= 1;
// the correction t*z*S(z) is below 0.11 t and carries about 11 u of its own) and
// 4.3 u for cos t (z*C(z) <= 0.30 with about 8 u, over cos t >= 0.707).
// SIN_ERROR_BOUND = 2^-50 = 8 u.
//
// Rounding. round_if_certain widens the result by 8 u on each side; when both
// ends round to the same float, that float is the correctly rounded sin x.
// Otherwise x is looked up in SIN_EXCEPTIONS, which holds every float x > 0
// whose sin lies within 3 * 2^-50 of a rounding boundary, with MPFR's rounding
// of it; such an x is the only kind that can fail the test (the test's interval
// is within 2.5 * 2^-50 of the boundary and of the true value). sin is odd, so
// negative x use the table of -x.
#include <bit>
#include <cstdint>

#include "synth/float_math.h"
#include "synth/float_math_core.h"
#include "synth/float_math_exceptions.h"

using namespace float_math_detail;

namespace {

// Reduced argument t and quadrant n mod 4 of x >= 2^20 (a float's bits),
// x = (4k + n)*pi/2 + t with |t| <= pi/4.
double reduce_large(std::uint32_t bits, std::uint32_t& quadrant) {
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int e = static_cast<int>(bits >> 23) - 127;  // x = m * 2^(e-23), 20 <= e <= 127
    // The window starts at bit e - 24 after the binary point: the bits before it
    // times x are multiples of 4. Bit i after the point is bit i + 63 of the table.
    const int pos = e - 24 + 63;
    const int word = pos >> 5;
    const int shift = pos & 31;
    std::uint64_t w[4];
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t pair = (static_cast<std::uint64_t>(TWO_OVER_PI_BITS[word + k]) << 32) |
                                   TWO_OVER_PI_BITS[word + k + 1];
        w[k] = (pair >> (32 - shift)) & 0xffffffffu;
    }
    // r = m * window mod 2^128, in 32-bit words, most significant first.
    std::uint64_t acc = m * w[3];
    const std::uint32_t r3 = static_cast<std::uint32_t>(acc);
    acc = m * w[2] + (acc >> 32);
    const std::uint32_t r2 = static_cast<std::uint32_t>(acc);
    acc = m * w[1] + (acc >> 32);
    const std::uint32_t r1 = static_cast<std::uint32_t>(acc);
    acc = m * w[0] + (acc >> 32);
    const std::uint32_t r0 = static_cast<std::uint32_t>(acc);
    // Two integer bits (the quadrant), then the fraction, which as a signed
    // 128-bit number f * 2^128 is centred to [-1/2, 1/2).
    std::uint64_t hi = (static_cast<std::uint64_t>(r0) << 34) | (static_cast<std::uint64_t>(r1) << 2) | (r2 >> 30);
    std::uint64_t lo = (static_cast<std::uint64_t>(r2) << 34) | (static_cast<std::uint64_t>(r3) << 2);
    quadrant = r0 >> 30;
    const bool negative = (hi >> 63) != 0;
    if (negative) {
        quadrant = (quadrant + 1) & 3;
        hi = ~hi;
        lo = ~lo + 1;
        if (lo == 0) hi += 1;
    }
    // |f| from its top 64 bits.
    int exponent;
    std::uint64_t top;
    if (hi != 0) {
        const int lz = std::countl_zero(hi);
        top = lz == 0 ? hi : (hi << lz) | (lo >> (64 - lz));
        exponent = -64 - lz;
    } else {
        const int lz = std::countl_zero(lo);
        top = lo << lz;
        exponent = -128 - lz;
    }
    const double magnitude = (static_cast<double>(static_cast<std::uint32_t>(top >> 32)) * 0x1p32 +
                              static_cast<double>(static_cast<std::uint32_t>(top))) *
                             power_of_two(exponent);
    const double f = negative ? -magnitude : magnitude;
    return f * PIO2;
}

double sin_poly(double t) {
    const double z = t * t;
    const double s =
        SIN_POLY[0] +
        z * (SIN_POLY[1] + z * (SIN_POLY[2] + z * (SIN_POLY[3] + z * (SIN_POLY[4] + z * (SIN_POLY[5] + z * SIN_POLY[6])))));
    return t + t * (z * s);
}

double cos_poly(double t) {
    const double z = t * t;
    const double c =
        COS_POLY[0] +
        z * (COS_POLY[1] + z * (COS_POLY[2] + z * (COS_POLY[3] + z * (COS_POLY[4] + z * (COS_POLY[5] + z * COS_POLY[6])))));
    return 1.0 + z * c;
}

}  // namespace

float float_sin(float x) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t abits = bits & 0x7fffffffu;
    if (abits >= 0x7f800000u) return x - x;  // NaN stays NaN, sin(inf) is NaN
    const double a = std::bit_cast<float>(abits);
    double t;
    std::uint32_t quadrant;
    if (abits < 0x3f490fdbu) {  // |x| < pi/4 (0x3f490fdb is the float just above it)
        t = a;
        quadrant = 0;
    } else if (abits < 0x49800000u) {  // |x| < 2^20
        const double n = round_to_integer(a * TWO_OVER_PI);
        t = ((a - n * PIO2_C1) - n * PIO2_C2) - n * PIO2_C3;
        quadrant = static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) & 3;
    } else {
        t = reduce_large(abits, quadrant);
    }
    double v = (quadrant & 1) ? cos_poly(t) : sin_poly(t);
    if (quadrant & 2) v = -v;
    float r;
    if (round_if_certain(abs_value(v), SIN_ERROR_BOUND, r)) {
        if (v < 0) r = -r;
    } else {
        r = exceptional_result(SIN_EXCEPTIONS, abits, v < 0 ? -r : r);
    }
    return bits >> 31 ? -r : r;
}
