// sin, e^x, 2^x and tanh lane by lane over GCC vector types: each lane's
// result has the bits of float_sin, float_exp, float_exp2 or float_tanh of
// that lane. Header-only, so that each translation unit compiled for a
// vector level (cmake/simd_levels.cmake) gets code for that level.
#pragma once

#include "float_math.h"

template <int LANES>
using FloatLanes = float __attribute__((vector_size(LANES * sizeof(float))));

namespace float_math_lanes {

template <typename V, typename F>
inline V each_lane(V x, F f) {
    V r = x;
    for (int k = 0; k < static_cast<int>(sizeof(V) / sizeof(float)); ++k) r[k] = f(x[k]);
    return r;
}

}  // namespace float_math_lanes

template <typename V>
inline V sin_lanes(V x) {
    return float_math_lanes::each_lane(x, float_sin);
}
template <typename V>
inline V exp_lanes(V x) {
    return float_math_lanes::each_lane(x, float_exp);
}
template <typename V>
inline V exp2_lanes(V x) {
    return float_math_lanes::each_lane(x, float_exp2);
}
template <typename V>
inline V tanh_lanes(V x) {
    return float_math_lanes::each_lane(x, float_tanh);
}
