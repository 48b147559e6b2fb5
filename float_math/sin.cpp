// sin for float, correctly rounded.
//
// First try, for 2^-16 <= |x| < 2^24, from a table of the 128 points j*pi/64.
// Reduction: n = round(x*64/pi) (by the 1.5 * 2^52 shift, whose low bits give
// j = n mod 128), r = (x*HI - n) + x*REST with 64/pi = HI + REST to 29 + 53
// bits, so that x = (j + 128k)*pi/64 + t with t = r*pi/64. x*HI is exact (24 +
// 29 bits) and so is x*HI - n (n != 0 needs |x| > pi/128, so it is a multiple
// of 2^-53 below 1 in magnitude); |x*REST| < 1/2 rounds by at most 2^-55 and
// the cut of 64/pi adds at most 2^24 * 2^-80, so the computed r is within
// u |r| + 2^-54.4 of the true one (u = 2^-53), and within 1.01 u |r| when
// n = 0. |r| <= 1/2 + 2^-24 (n comes from the rounded product).
// Evaluation, with s = sin(j*pi/64), c = cos(j*pi/64) and z = r*r:
//   sin x = s cos t + c sin t
//         = (s + r*(c SS0)) + (z*(r*(c SS1) + s SC0) + z^2*(r*(c SS2) + s SC1))
// where sin t = r*SS(z) and cos t - 1 = z*SC(z) are fits within 2^-53.7 and
// 2^-42.6 (absolute; gen_constants.py), and the six products of s or c with a
// coefficient are table entries, each rounded once. After r the critical path
// is five operations long.
// Error, relative to |sin x|. When j is not 0 or 64, x lies within
// pi/128 (1 + 2^-22) of j*pi/64 with |s| >= sin(pi/64), so |sin x| >=
// sin(pi/128) >= |s|/2 and |c sin t| <= 1.0001 |sin x|; when it is, s = 0 and
// sin x = c sin t. The roundings: s (2u), c SS0 and r*(c SS0) (2.001u), the
// first sum (1.001u: the second group is at most 0.07% of sin x), the last
// sum (1.001u), the second group's own (0.07% of about five: 0.01u); the
// fits: 2^-53.7 |r|/|sin x| <= 20.4 * 2^-53.7 and 2^-42.6 |s| z/|sin x| <=
// 0.51 * 2^-42.6; r's relative error moves sin x by at most
// t cos x/sin x <= 1.0003 times it. In all at most 2^-43.4, plus, when n != 0,
// (pi/64) 2^-54.4 = 2^-58.7 absolute through the slope cos x.
// SIN_FAST_ERROR_BOUND = 2^-40 relative and SIN_FAST_ABSOLUTE_BOUND = 2^-57,
// tested on v's bits as 2^14 units in its last place. A compiler that fuses
// the multiply-adds only drops roundings from this count (and may pick the
// other n when x*64/pi lies within a rounding of a half, which |r|'s bound
// covers). When the test cannot decide (one input in some sixteen thousand,
// and every input with n != 0 whose sine is below 2^-17 in magnitude), the
// accurate path below starts again.
//
// Accurate path. sin is odd: a = |x|, and the sign is applied last. For a < pi/4 the
// argument is used as it is, t = a. Otherwise a*2/pi = n + f with n an integer
// and |f| <= 1/2 + 2^-29, and t = f * pi/2:
// - below 2^24, in double: n = round(a * 2/pi), f = ((a*HI - n) + a*MID) + a*LO
//   with 2/pi = HI + MID + LO + 2^-115.1. a*HI and a*MID are exact (29-bit
//   constants), a*HI - n is exact, the two sums round once each, a*LO is below
//   2^-37 and its rounding and the cut of 2/pi add under 2^-87. The generator
//   finds |f| >= 2^-28.5 for every float here, so f is within 2.2 u |f|
//   (u = 2^-53).
// - from 2^24 on, in integers: with a = m * 2^(e-23), a*2/pi mod 4 is m times a
//   128-bit window of the bits of 2/pi, modulo 2^128, read as 2.126 fixed point;
//   the bits before the window contribute multiples of 4 and those after it less
//   than 2^-102. The fraction is centred to [-1/2, 1/2) and converted to double
//   from its top 64 bits (one rounding). The generator finds |f| >= 2^-29.9 here
//   too, so f is within 1.01 u |f|.
// t = f * pi/2 adds 1.35 u (the product and pi/2's own rounding): t is within
// 3.6 u |t|. Then sin x = +-sin t or +-cos t by the quadrant n mod 4:
// sin t = t + t*(z*S(z)) and cos t = 1 + 1*(z*C(z)), z = t*t, with S and C
// degree-6 fits within 2^-56.6 and 2^-60.2 (absolute; gen_constants.py),
// evaluated by Estrin's scheme (within 3.1 u: the sums that carry the leading
// coefficient, -1/6 or -1/2, and a little).
//
// Error of the accurate path, relative. sin t: evaluated at the computed t, the
// correction is below 0.115 sin t and carries 6.1 u, the final sum one more
// (1.8 u with the fit); t's own error passes into sin t with a factor
// t cos t/sin t <= 1: 5.4 u. cos t: z*C(z) is at most 0.293 with 5.1 u, over
// cos t >= 0.707, and the final sum (3.1 u); t's error passes with a factor
// t tan t <= 0.79 (2.9 u): 6.0 u. SIN_ERROR_BOUND = 2^-50 = 8 u.
//
// Rounding. round_if_certain (float_math_core.h) decides whether the result
// can round only one way. If not, a is looked up in SIN_EXCEPTIONS, which holds
// every float a > 0 whose sin lies within 4 * 2^-50 of a rounding boundary,
// with MPFR's rounding of it; such an a is the only kind that can fail the
// test (a failed test puts a boundary within 3 * 2^-50 of the true value).
#include <bit>
#include <cstdint>

#include "float_math.h"
#include "float_math_core.h"
#include "float_math_exceptions.h"

using namespace float_math_detail;

namespace {

// f and the quadrant n mod 4 of a >= 2^24 (a float's bits), a*2/pi = n + f.
double reduce_large(std::uint32_t bits, std::uint32_t& quadrant) {
    const std::uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    const int e = static_cast<int>(bits >> 23) - 127;  // a = m * 2^(e-23), 24 <= e <= 127
    // The window starts at bit e - 24 after the binary point: the bits before it
    // times a are multiples of 4. Bit i after the point is bit i + 63 of the table.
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
    // |f| >= 2^-29.9 puts its leading bit in the top word; its top 64 bits,
    // converted with one rounding.
    const int lz = std::countl_zero(hi);
    const std::uint64_t top = lz == 0 ? hi : (hi << lz) | (lo >> (64 - lz));
    const double magnitude = (static_cast<double>(static_cast<std::uint32_t>(top >> 32)) * 0x1p32 +
                              static_cast<double>(static_cast<std::uint32_t>(top))) *
                             power_of_two(-64 - lz);
    return negative ? -magnitude : magnitude;
}

// sin t = t * (1 + z*S(z)) and cos t = 1 * (1 + z*C(z)): one shape, chosen by
// the quadrant's parity.
constexpr const double* POLYS[2] = {SIN_POLY, COS_POLY};

// The first try's rounding test: the error bound in units of v's last place,
// and the smallest |v| it holds for, 2^-17, as the bits of |v| (the first try
// starts at |x| = 2^-16, so when n = 0 every v passes this).
constexpr std::uint32_t FAST_ULPS = 1u << 14;
constexpr std::uint64_t FAST_MIN_ABS_BITS = std::uint64_t{1023 - 17} << 52;
static_assert(SIN_FAST_ERROR_BOUND * 0x1p53 * 2 <= FAST_ULPS, "relative bound, at most 2^13 ulp");
static_assert(SIN_FAST_ABSOLUTE_BOUND / 0x1p-69 * 2 <= FAST_ULPS, "absolute bound in ulp of 2^-17, at most 2^12");

[[gnu::noinline]] float accurate_sin(float x) {
    const std::uint32_t bits = bit_cast<std::uint32_t>(x);
    const std::uint32_t abits = bits & 0x7fffffffu;
    if (abits >= 0x7f800000u) return x - x;  // NaN stays NaN, sin(inf) is NaN
    const double a = bit_cast<float>(abits);
    double t;
    std::uint32_t quadrant;
    if (abits < 0x3f490fdbu) {  // a < pi/4 (0x3f490fdb is the float just above it)
        t = a;
        quadrant = 0;
    } else {
        double f;
        if (abits < 0x4b800000u) {  // a < 2^24
            const double n = round_to_integer(a * TWO_OVER_PI);
            f = ((a * TWO_OVER_PI_HI - n) + a * TWO_OVER_PI_MID) + a * TWO_OVER_PI_LO;
            quadrant = static_cast<std::uint32_t>(static_cast<std::int32_t>(n)) & 3;
        } else {
            f = reduce_large(abits, quadrant);
        }
        t = f * PIO2;
    }
    // Work with |t|; sin(-t) = -sin t, cos(-t) = cos t.
    const std::uint64_t tbits = bit_cast<std::uint64_t>(t);
    const double at = bit_cast<double>(tbits & 0x7fffffffffffffffu);
    const std::uint32_t odd = quadrant & 1;
    const std::uint32_t negative = (quadrant >> 1) ^ (odd ? 0u : static_cast<std::uint32_t>(tbits >> 63));
    const double* c = POLYS[odd];
    const double head = odd ? 1.0 : at;
    const double z = at * at;
    const double z2 = z * z;
    const double p = ((c[0] + z * c[1]) + z2 * (c[2] + z * c[3])) + (z2 * z2) * ((c[4] + z * c[5]) + z2 * c[6]);
    const double v = head + head * (z * p);
    float r;
    if (round_if_certain(v, SIN_ERROR_BOUND, r)) {
        if (negative) r = -r;
    } else {
        r = exceptional_result(SIN_EXCEPTIONS, abits, negative ? -r : r);
    }
    return bits >> 31 ? -r : r;
}

}  // namespace

float float_sin(float x) {
    const std::uint32_t bits = bit_cast<std::uint32_t>(x);
    // |x| < 2^-16 (zero for its sign, and sin x = x nearly), |x| >= 2^24, inf
    // and NaN take the accurate path.
    if ((bits & 0x7fffffffu) - 0x37800000u >= 0x4b800000u - 0x37800000u) return accurate_sin(x);
    // On x itself rather than |x|: n mod 128 of a negative n is still the
    // index of its point, and the table covers the whole period.
    const double xd = x;
    const double kd = xd * SIXTY_FOUR_OVER_PI + ROUND_SHIFT;
    const double n = kd - ROUND_SHIFT;
    const double r = (xd * SIXTY_FOUR_OVER_PI_HI - n) + xd * SIXTY_FOUR_OVER_PI_REST;
    const std::uint64_t kbits = bit_cast<std::uint64_t>(kd);
    const std::size_t j = kbits & 127;
    const SinFastTable& c = SIN_FAST_TABLE;
    const double z = r * r;
    const double z2 = z * z;
    const double rest = z * (r * c.c_ss1[j] + c.s_sc0[j]) + z2 * (r * c.c_ss2[j] + c.s_sc1[j]);
    const double v = (c.s[j] + r * c.c_ss0[j]) + rest;
    // The rounding test on v's bits (round_if_certain in float_math_core.h):
    // its error is below 2^-40 |v| < 2^13 ulp of v, plus, when n != 0, 2^-57,
    // which is at most 2^12 ulp for |v| >= 2^-17. So 2^14 ulp covers both where
    // |v| >= 2^-17; smaller v start again.
    const std::uint64_t b = bit_cast<std::uint64_t>(v);
    const std::uint32_t dropped = static_cast<std::uint32_t>(b) & 0x1fffffffu;
    // b << 1 drops the sign; | rather than || leaves the compiler free to test
    // both without a branch between them.
    if (((b << 1) < (FAST_MIN_ABS_BITS << 1)) | (dropped - (0x10000000u - FAST_ULPS) <= 2 * FAST_ULPS)) [[unlikely]] {
        return accurate_sin(x);
    }
    return static_cast<float>(v);
}
