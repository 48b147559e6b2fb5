// Error bounds of the double-precision accurate paths of the float functions,
// as a fraction of the result. Each is a power of two at least 1.25 times the
// bound proven in the function's file. The rounding test allows the accurate
// result this much error; the tables of exceptional inputs
// (float_math/float_math_exceptions.h) are generated from these values, so the two
// cannot disagree.
#pragma once

constexpr double SIN_ERROR_BOUND = 0x1p-50;
constexpr double EXP_ERROR_BOUND = 0x1p-51;
constexpr double EXP2_ERROR_BOUND = 0x1p-51;
constexpr double TANH_ERROR_BOUND = 0x1p-48;

// Bounds of the fast first tries, relative (sin adds an absolute 2^-57 after
// its argument reduction). When a first try cannot decide the rounding, the
// accurate path above takes over.
constexpr double SIN_FAST_ERROR_BOUND = 0x1p-40;
constexpr double SIN_FAST_ABSOLUTE_BOUND = 0x1p-57;
constexpr double EXP_FAST_ERROR_BOUND = 0x1p-35;
constexpr double EXP2_FAST_ERROR_BOUND = 0x1p-35;
