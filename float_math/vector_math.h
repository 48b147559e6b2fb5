// sin, e^x, 2^x and tanh over GCC vector types (FloatLanes<N>, any N a power
// of two): each lane's result has the bits of float_sin, float_exp,
// float_exp2 or float_tanh of that lane. A first try per lane in double
// lanes, the rounding test per lane, and only the lanes that fail it (and
// the rare inputs outside the first try's range) through the scalar
// function. Each function's method and proof head its own file
// (vector_sin.h, vector_exp.h, vector_tanh.h).
//
// Header-only, so that each translation unit compiled for a vector level
// (cmake/simd_levels.cmake) gets code for that level: N = 16 fills AVX-512's
// registers, 8 AVX2's, 4 SSE2's and NEON's. Other sizes work anywhere, in as
// many registers as they take.
#pragma once

#include "vector_exp.h"
#include "vector_lanes.h"
#include "vector_sin.h"
#include "vector_tanh.h"

inline namespace FLOAT_MATH_LANES_LEVEL {

template <typename V>
[[gnu::always_inline]] inline V sin_lanes(V x) {
    return float_math_lanes::sin<static_cast<int>(sizeof(V) / sizeof(float))>(x);
}
template <typename V>
[[gnu::always_inline]] inline V exp_lanes(V x) {
    return float_math_lanes::exp<static_cast<int>(sizeof(V) / sizeof(float))>(x);
}
template <typename V>
[[gnu::always_inline]] inline V exp2_lanes(V x) {
    return float_math_lanes::exp2<static_cast<int>(sizeof(V) / sizeof(float))>(x);
}
template <typename V>
[[gnu::always_inline]] inline V tanh_lanes(V x) {
    return float_math_lanes::tanh<static_cast<int>(sizeof(V) / sizeof(float))>(x);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
