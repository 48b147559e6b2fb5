// Gives the operations that the formulas of the sound (primitives.h, voices.h,
// master.h) are written in. Each formula is a template over its lane type L:
// a float when the group steps compute one frame, one of GCC's vector types
// (which Clang shares) when a vector level's block code computes a vector of
// frames. Both are the same IEEE operations lane by lane, so a formula is
// written once and gives the same bits in either use.
//
// Comparisons give a MaskOf<L>: a bool for a float, a vector of 32-bit lanes
// that are -1 or 0 for a vector. A formula branches on a mask only through
// select, every_lane and any_lane, which mean the same for both.
//
// The operations, like the formulas written in them, are always inlined, so
// that each group's block code keeps a vector of frames in registers from its
// clock to its bus.
//
// Everything here sits in the float functions' inline namespace, which is
// named after the vector level of the translation unit (vector_lanes.h): the
// linker never picks one level's copy of a formula for another level's caller,
// even where two levels have the same lane type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "float_math.h"
#include "vector_math.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

inline namespace FLOAT_MATH_LANES_LEVEL {

// True when L is a single float, one frame.
template <typename L>
constexpr bool ONE_FRAME = std::is_same_v<L, float>;

// MaskOf<L> is what a comparison of L gives.
template <typename L>
using MaskOf = decltype(L{} < L{});

// FramesOf<L> holds the sample indices of the frames in L's lanes.
template <typename L>
using FramesOf = std::conditional_t<ONE_FRAME<L>, int, MaskOf<L>>;

template <typename L>
struct UnsignedLanes {
    typedef std::uint32_t type __attribute__((vector_size(sizeof(L))));
};
template <>
struct UnsignedLanes<float> {
    using type = std::uint32_t;
};

// BitsOf<L> has unsigned 32-bit lanes, as many as L has.
template <typename L>
using BitsOf = typename UnsignedLanes<L>::type;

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
    requires(!ONE_FRAME<V>)
[[gnu::always_inline]] inline V sin_of(V x) {
    return sin_lanes(x);
}
template <typename V>
    requires(!ONE_FRAME<V>)
[[gnu::always_inline]] inline V exp_of(V x) {
    return exp_lanes(x);
}
template <typename V>
    requires(!ONE_FRAME<V>)
[[gnu::always_inline]] inline V tanh_of(V x) {
    return tanh_lanes(x);
}

// Returns x in every lane.
template <typename L>
[[gnu::always_inline]] inline L lanes_of(float x) {
    if constexpr (ONE_FRAME<L>) {
        return x;
    } else {
        return L{} + x;
    }
}

// Returns a in the lanes where mask holds and b in the others.
template <typename L>
[[gnu::always_inline]] inline L select(MaskOf<L> mask, L a, L b) {
    return mask ? a : b;
}

[[gnu::always_inline]] inline bool any_lane(bool mask) {
    return mask;
}

// Returns true when some lane of mask is set.
template <typename M>
    requires(!std::is_same_v<M, bool>)
[[gnu::always_inline]] inline bool any_lane(M mask) {
#if defined(__wasm_simd128__)
    if constexpr (sizeof(M) == 16) return wasm_v128_any_true(__builtin_bit_cast(v128_t, mask));
#endif
    constexpr std::size_t COUNT = sizeof(M) / sizeof(std::uint32_t);
    std::uint32_t words[COUNT];
    std::memcpy(words, &mask, sizeof words);
    std::uint32_t set = 0;
    for (std::size_t k = 0; k < COUNT; ++k) set |= words[k];
    return set != 0;
}

[[gnu::always_inline]] inline bool every_lane(bool mask) {
    return mask;
}

// Returns true when every lane of mask is set.
template <typename M>
    requires(!std::is_same_v<M, bool>)
[[gnu::always_inline]] inline bool every_lane(M mask) {
    return !any_lane(~mask);
}

// Returns the frame numbers' bits as unsigned lanes.
template <typename L>
[[gnu::always_inline]] inline BitsOf<L> unsigned_bits(FramesOf<L> frames) {
    if constexpr (ONE_FRAME<L>) {
        return static_cast<std::uint32_t>(frames);
    } else {
        return __builtin_bit_cast(BitsOf<L>, frames);
    }
}

// Returns each lane's bits, read as a signed 32-bit integer, as a float.
template <typename L>
[[gnu::always_inline]] inline L signed_to_lanes(BitsOf<L> bits) {
    if constexpr (ONE_FRAME<L>) {
        return static_cast<float>(static_cast<std::int32_t>(bits));
    } else {
        return __builtin_convertvector(__builtin_bit_cast(MaskOf<L>, bits), L);
    }
}

}  // namespace FLOAT_MATH_LANES_LEVEL
