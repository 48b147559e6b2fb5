// Holds the master stages after the echo, the fade and the saturation,
// written once as templates over the lane type (lane_math.h), for the frame
// by frame loop (render.cpp) and every vector level's block code
// (blocks/master_block.cpp).
#pragma once

#include "lane_math.h"
#include "track_length.h"

// The fade-out starts 5 s before the end: 63.571426, exactly.
constexpr float FADE_OUT_START = TRACK_SECONDS - 5.0f;

inline namespace FLOAT_MATH_LANES_LEVEL {

// Returns the gain at song time t: a fade-in over the first 0.3 s, a
// fade-out over the last 5 s.
template <typename L>
[[gnu::always_inline]] inline L fade_gain(L t) {
    L g = splat<L>(1.0f);
    g = select(t < 0.3f, t * 3.3333333f, g);
    g = select(t > FADE_OUT_START, (TRACK_SECONDS - t) * 0.2f, g);
    return select(g < 0.0f, L{}, g);
}

// Returns the finished sample of a channel's value after the echo, at gain.
template <typename L>
[[gnu::always_inline]] inline L master_out(L gain, L value) {
    return tanh_of(gain * value * 0.78f);
}

}  // namespace FLOAT_MATH_LANES_LEVEL
