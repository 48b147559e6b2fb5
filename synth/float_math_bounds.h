// Error bounds of the double-precision fast paths of the float functions, as a
// fraction of the result. Each is a power of two at least 1.5 times the bound
// proven in the function's file. The rounding test widens the fast result by
// this much; the tables of exceptional inputs (synth/float_math_exceptions.h)
// are generated from these values, so the two cannot disagree.
#pragma once

constexpr double SIN_ERROR_BOUND = 0x1p-50;
constexpr double EXP_ERROR_BOUND = 0x1p-51;
constexpr double EXP2_ERROR_BOUND = 0x1p-51;
constexpr double TANH_ERROR_BOUND = 0x1p-48;
