// Correctly rounded float sin, e^x, 2^x and tanh computed without float_math/: the
// reference the float functions of float_math.h are checked against.
#pragma once

#include <cstdint>

enum class MathFunction { sin, exp, exp2, tanh };

constexpr MathFunction MATH_FUNCTIONS[] = {MathFunction::sin, MathFunction::exp, MathFunction::exp2,
                                           MathFunction::tanh};

const char* math_function_name(MathFunction f);

// MPFR alone: the function at 24 bits with float's exponent range and
// subnormals, rounded to nearest.
float mpfr_float(MathFunction f, float x);

// The fast oracle: the C library's double function of x, rounded to float,
// unless that double lies within 2^-40 of it of a float rounding boundary,
// when MPFR decides. *used_mpfr, when given, says which happened.
float oracle_float(MathFunction f, float x, bool* used_mpfr = nullptr);

// What the oracle relies on: where the C library's double result d has
// 2^-1000 < |d| <= 2^1000, it lies within this much of the true value,
// relative. Then the true value lies inside the interval the oracle rounds
// (2^-40 either side of |d|, less the 2^-53 of its own two roundings), and
// when both ends round to one float, so does the true value. Outside that
// range the oracle takes d as it is (results that round to zero or
// infinity either way). check_float_math asserts the bound on a sample.
constexpr double LIBM_RELATIVE_ERROR_RELIED_ON = 0x1p-41;

// The C library's double function, as the oracle calls it.
double libm_double(MathFunction f, double x);

// True when the oracle relies on LIBM_RELATIVE_ERROR_RELIED_ON for this
// double result of the C library.
bool oracle_relies_on_libm_bound(double libm_value);

// |d - y| / |y| for the C library's d = libm_double(f, x) and the true y,
// from MPFR at 128 bits (0 when both are 0, infinity when only y is).
double libm_relative_error(MathFunction f, float x);

// The same for the double-precision value a caller already has.
float oracle_from_double(MathFunction f, float x, double libm_value, bool* used_mpfr = nullptr);

// The oracle by name, for the tests of the voices and the transcription.
inline float oracle_sin(float x) { return oracle_float(MathFunction::sin, x); }
inline float oracle_exp(float x) { return oracle_float(MathFunction::exp, x); }
inline float oracle_exp2(float x) { return oracle_float(MathFunction::exp2, x); }
inline float oracle_tanh(float x) { return oracle_float(MathFunction::tanh, x); }

// Equal as results: the same bits, or both NaN.
bool same_result(float a, float b);
