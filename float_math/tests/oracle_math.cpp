/*
 * Produces reference float results, taking the C library's double value where that settles the
 * rounding and MPFR's otherwise. oracle_float hands the double to oracle_from_double, which widens
 * it into a small interval and calls mpfr_float only if the interval's ends round differently.
 * libm_relative_error measures, against 128-bit MPFR, the library error that this shortcut depends
 * on.
 */
#include "oracle_math.h"

#include <mpfr.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr double NEAR_BOUNDARY = 0x1p-40;
// The two roundings of |d| -+ |d| 2^-40 move the ends by at most 2^-53 |d|.
static_assert(LIBM_RELATIVE_ERROR_RELIED_ON <= NEAR_BOUNDARY - 0x1p-52);

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

MpfrFunction mpfr_function(MathFunction f) {
    switch (f) {
        case MathFunction::sin: return mpfr_sin;
        case MathFunction::exp: return mpfr_exp;
        case MathFunction::exp2: return mpfr_exp2;
        case MathFunction::tanh: return mpfr_tanh;
    }
    return mpfr_sin;
}

}  // namespace

double libm_double(MathFunction f, double x) {
    switch (f) {
        case MathFunction::sin: return std::sin(x);
        case MathFunction::exp: return std::exp(x);
        case MathFunction::exp2: return std::exp2(x);
        case MathFunction::tanh: return std::tanh(x);
    }
    return 0;
}

bool oracle_relies_on_libm_bound(double libm_value) {
    const double a = std::fabs(libm_value);
    // False for zero, infinities and NaN too, since NaN fails both comparisons.
    return a > 0x1p-1000 && a <= 0x1p1000;
}

double libm_relative_error(MathFunction f, float x) {
    const double d = libm_double(f, static_cast<double>(x));
    mpfr_t in, y, diff;
    mpfr_inits2(128, in, y, diff, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_flt(in, x, MPFR_RNDN);
    mpfr_function(f)(y, in, MPFR_RNDN);
    double r;
    if (mpfr_zero_p(y)) {
        r = d == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    } else {
        mpfr_set_d(diff, d, MPFR_RNDN);  // exact: 128 bits hold a double
        mpfr_sub(diff, diff, y, MPFR_RNDN);
        mpfr_div(diff, diff, y, MPFR_RNDN);
        mpfr_abs(diff, diff, MPFR_RNDN);
        // Rounded up, so that the conversion to double cannot understate the error.
        r = mpfr_get_d(diff, MPFR_RNDU);
    }
    mpfr_clears(in, y, diff, static_cast<mpfr_ptr>(nullptr));
    return r;
}

const char* math_function_name(MathFunction f) {
    switch (f) {
        case MathFunction::sin: return "sin";
        case MathFunction::exp: return "exp";
        case MathFunction::exp2: return "exp2";
        case MathFunction::tanh: return "tanh";
    }
    return "?";
}

float mpfr_float(MathFunction f, float x) {
    // The exponent range is MPFR's own state and outlives this call, so it is saved here and put
    // back before returning.
    const mpfr_exp_t old_emin = mpfr_get_emin(), old_emax = mpfr_get_emax();
    mpfr_set_emin(-148);  // 2^-149, the smallest subnormal, is 0.5 * 2^-148
    mpfr_set_emax(128);
    mpfr_t in, out;
    mpfr_init2(in, 24);
    mpfr_init2(out, 24);
    mpfr_set_flt(in, x, MPFR_RNDN);
    const int ternary = mpfr_function(f)(out, in, MPFR_RNDN);
    // Below 2^-126 a float has fewer than 24 bits. This rounds again to the subnormal spacing,
    // using ternary, the direction of the first rounding, to avoid a double rounding error.
    mpfr_subnormalize(out, ternary, MPFR_RNDN);
    const float r = mpfr_get_flt(out, MPFR_RNDN);
    mpfr_clear(in);
    mpfr_clear(out);
    mpfr_set_emin(old_emin);
    mpfr_set_emax(old_emax);
    return r;
}

float oracle_from_double(MathFunction f, float x, double d, bool* used_mpfr) {
    if (used_mpfr) *used_mpfr = false;
    // NaN, infinities and results far below 2^-150 round the same from d.
    if (!oracle_relies_on_libm_bound(d)) return static_cast<float>(d);
    const double a = std::fabs(d);
    const double e = a * NEAR_BOUNDARY;
    // For d = 1 + 2^-24, midway between two floats, the ends round to 1 and 1 + 2^-23, so MPFR
    // decides; for d = 1 + 2^-30 both give 1.
    if (static_cast<float>(a - e) == static_cast<float>(a + e)) return static_cast<float>(d);
    if (used_mpfr) *used_mpfr = true;
    return mpfr_float(f, x);
}

float oracle_float(MathFunction f, float x, bool* used_mpfr) {
    return oracle_from_double(f, x, libm_double(f, static_cast<double>(x)), used_mpfr);
}

bool same_result(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Comparing bits keeps +0 and -0 apart, which == would not.
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
