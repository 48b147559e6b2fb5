// The float functions the formulas of the sound (primitives.h, voices.h,
// master.h) are written in, for their two uses. Each formula is a template
// over its lane type L: a float when the group steps compute one frame, a
// FloatLanes when a vector level's block code computes a vector of frames.
// Both are the same IEEE operations lane by lane, written in the vocabulary
// of vector_lanes.h, so a formula is written once and gives the same bits in
// either use. A formula branches on a comparison only through select,
// every_lane and any_lane, which mean the same for both.
//
// Everything here, like the formulas written in it, is always inlined, so
// that each group's block code keeps a vector of frames in registers from its
// clock to its bus; and it sits in the level's inline namespace
// (vector_lanes.h), so that the linker never picks one level's copy of a
// formula for another level's caller, even where two levels have the same
// lane type.
#pragma once

#include <cstdint>
#include <type_traits>

#include "float_math.h"
#include "vector_lanes.h"
#include "vector_math.h"

inline namespace FLOAT_MATH_LANES_LEVEL {

// FramesOf<L> holds the sample indices of the frames in L's lanes.
template <typename L>
using FramesOf = LanesLike<std::int32_t, L>;

[[gnu::always_inline]] inline float sin_of(float x) {
    return float_sin(x);
}
[[gnu::always_inline]] inline float exp_of(float x) {
    return float_exp(x);
}
[[gnu::always_inline]] inline float tanh_of(float x) {
    return float_tanh(x);
}

template <typename V>
    requires(!std::is_same_v<V, float>)
[[gnu::always_inline]] inline V sin_of(V x) {
    return sin_lanes(x);
}
template <typename V>
    requires(!std::is_same_v<V, float>)
[[gnu::always_inline]] inline V exp_of(V x) {
    return exp_lanes(x);
}
template <typename V>
    requires(!std::is_same_v<V, float>)
[[gnu::always_inline]] inline V tanh_of(V x) {
    return tanh_lanes(x);
}

// Each lane's bits, read as a signed 32-bit integer, as a float.
template <typename L>
[[gnu::always_inline]] inline L signed_to_lanes(BitsOf<L> bits) {
    if constexpr (std::is_same_v<L, float>) {
        return static_cast<float>(static_cast<std::int32_t>(bits));
    } else {
        return __builtin_convertvector(__builtin_bit_cast(LanesLike<std::int32_t, L>, bits), L);
    }
}

}  // namespace FLOAT_MATH_LANES_LEVEL
