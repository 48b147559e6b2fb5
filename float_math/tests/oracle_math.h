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
// unless that double lies within 2^-40 of it of a float rounding boundary (the
// double functions are within 2^-51), when MPFR decides. *used_mpfr, when
// given, says which happened.
float oracle_float(MathFunction f, float x, bool* used_mpfr = nullptr);

// The same for the double-precision value a caller already has.
float oracle_from_double(MathFunction f, float x, double libm_value, bool* used_mpfr = nullptr);

// The oracle by name, for the tests of the voices and the transcription.
inline float oracle_sin(float x) { return oracle_float(MathFunction::sin, x); }
inline float oracle_exp(float x) { return oracle_float(MathFunction::exp, x); }
inline float oracle_exp2(float x) { return oracle_float(MathFunction::exp2, x); }
inline float oracle_tanh(float x) { return oracle_float(MathFunction::tanh, x); }

// Equal as results: the same bits, or both NaN.
bool same_result(float a, float b);
