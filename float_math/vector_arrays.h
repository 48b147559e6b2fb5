// sin, e^x, 2^x and tanh of every element of an array, with the vector code
// of one level (vector_math.h compiled for it): out[i] = float_sin(in[i])
// and so on, bit for bit, at every level. out may be in itself; the arrays
// need no alignment.
#pragma once

#include <cstddef>

#include "simd_level.h"

// level must be one that simd_level_available() accepts; any other stops the
// program with a message on standard error.
void sin_array(SimdLevel level, const float* in, float* out, std::size_t count);
void exp_array(SimdLevel level, const float* in, float* out, std::size_t count);
void exp2_array(SimdLevel level, const float* in, float* out, std::size_t count);
void tanh_array(SimdLevel level, const float* in, float* out, std::size_t count);

// The lanes of the vectors a level's array functions work in.
int vector_math_lanes(SimdLevel level);
