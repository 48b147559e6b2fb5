#include "oracle_math.h"

#include <mpfr.h>

#include <bit>
#include <cmath>

namespace {

constexpr double NEAR_BOUNDARY = 0x1p-40;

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

double libm_double(MathFunction f, double x) {
    switch (f) {
        case MathFunction::sin: return std::sin(x);
        case MathFunction::exp: return std::exp(x);
        case MathFunction::exp2: return std::exp2(x);
        case MathFunction::tanh: return std::tanh(x);
    }
    return 0;
}

}  // namespace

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
    const mpfr_exp_t old_emin = mpfr_get_emin(), old_emax = mpfr_get_emax();
    mpfr_set_emin(-148);  // 2^-149, the smallest subnormal, is 0.5 * 2^-148
    mpfr_set_emax(128);
    mpfr_t in, out;
    mpfr_init2(in, 24);
    mpfr_init2(out, 24);
    mpfr_set_flt(in, x, MPFR_RNDN);
    const int ternary = mpfr_function(f)(out, in, MPFR_RNDN);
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
    const double a = std::fabs(d);
    // NaN, infinities and results far below 2^-150 round the same from d.
    if (!(a > 0x1p-1000) || a > 0x1p1000) return static_cast<float>(d);
    const double e = a * NEAR_BOUNDARY;
    if (static_cast<float>(a - e) == static_cast<float>(a + e)) return static_cast<float>(d);
    if (used_mpfr) *used_mpfr = true;
    return mpfr_float(f, x);
}

float oracle_float(MathFunction f, float x, bool* used_mpfr) {
    return oracle_from_double(f, x, libm_double(f, static_cast<double>(x)), used_mpfr);
}

bool same_result(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}
