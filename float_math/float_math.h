// Single-precision sin, exp, 2^x and tanh, correctly rounded (to nearest,
// ties to even) for every float input, computed with IEEE-exact operations
// only, so that every compiler, C library and processor gives the same bits.
// NaN in gives NaN out; sin and tanh keep the sign of zero; results too large
// are +inf and results too small round to subnormals or zero, as IEEE 754 and
// C say. Floating-point exception flags are not part of the contract.
#pragma once

#include "float_eval.h"

float float_sin(float x);
float float_exp(float x);
float float_exp2(float x);
float float_tanh(float x);
