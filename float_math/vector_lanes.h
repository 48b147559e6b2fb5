// The one vocabulary of vectors: the lane types and the operations on them
// that float_math's vector functions, synth's formulas and block code and
// the echo are written in. A vector is one of GCC's vector types (which
// Clang shares), whose arithmetic is IEEE's lane by lane. Where a template
// takes a lane type, that type may also be a plain float or int, one lane,
// so that a formula written once gives the same bits for one frame as for a
// vector of frames.
//
// - FloatLanes<N>, DoubleLanes<N>, Int32Lanes<N>, UInt32Lanes<N> and
//   UInt64Lanes<N> are N lanes of that type.
// - lane_count<V> is how many lanes V has (1 for a scalar), LanesLike<T, V>
//   as many lanes of T, MaskOf<V> what a comparison of V gives (a bool, or
//   lanes of -1 and 0) and BitsOf<V> V's bits as unsigned 32-bit lanes.
// - splat<V>(x) is x in every lane; select(mask, a, b) takes a where the
//   mask holds and b elsewhere; any_lane, every_lane and lane_bits read a
//   mask; bits_of(x) gives BitsOf; lane_numbers<V>() is 0, 1, 2, ...; and
//   load_lanes<V>(p) and store_lanes(p, v) move lanes from and to memory
//   that need not be aligned.
//
// A few operations use the instructions of the level they are built for: a
// multiply-add that fuses where the target has the instruction, a mask as
// bits, any-true and the float conversions. Each level's units are built
// with their own flags (cmake/simd_levels.cmake), so the functions sit in an
// inline namespace named after SIMD_LEVEL: the linker can never pick one
// level's copy of a function for another level's caller.
//
// FLOAT_MATH_PORTABLE_LANES, which the generic level defines on every
// target, leaves out every intrinsic: generic is the vector extensions
// alone, as the compiler lowers them for the target's baseline. Each
// instruction set with intrinsics here is a level of its own
// (float_math/simd_level.h): SSE2, AVX2 and AVX-512 on x86-64, NEON on
// aarch64 and SIMD128 on WebAssembly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if !defined(FLOAT_MATH_PORTABLE_LANES)
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define FLOAT_MATH_LANES_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define FLOAT_MATH_LANES_NEON 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define FLOAT_MATH_LANES_WASM 1
#endif
#endif

namespace float_math_detail {

// A vector of N lanes of T. A member typedef rather than an alias template:
// GCC drops the vector_size attribute of an alias template whose size
// depends on its parameter, and the alias would be a plain T.
template <typename T, int N>
struct LaneVector {
    typedef T type __attribute__((vector_size(N * sizeof(T))));
};

// A vector type's lanes; a scalar is one lane of itself.
template <typename V>
struct LaneInfo {
    static constexpr int count = static_cast<int>(sizeof(V) / sizeof(V{}[0]));
    template <typename T>
    using Like = typename LaneVector<T, count>::type;
};
template <typename V>
    requires std::is_arithmetic_v<V>
struct LaneInfo<V> {
    static constexpr int count = 1;
    template <typename T>
    using Like = T;
};

}  // namespace float_math_detail

template <int N>
using FloatLanes = typename float_math_detail::LaneVector<float, N>::type;
template <int N>
using DoubleLanes = typename float_math_detail::LaneVector<double, N>::type;
template <int N>
using Int32Lanes = typename float_math_detail::LaneVector<std::int32_t, N>::type;
template <int N>
using UInt32Lanes = typename float_math_detail::LaneVector<std::uint32_t, N>::type;
template <int N>
using UInt64Lanes = typename float_math_detail::LaneVector<std::uint64_t, N>::type;

template <typename V>
constexpr int lane_count = float_math_detail::LaneInfo<V>::count;
template <typename T, typename V>
using LanesLike = typename float_math_detail::LaneInfo<V>::template Like<T>;
template <typename V>
using MaskOf = decltype(V{} < V{});
template <typename V>
using BitsOf = LanesLike<std::uint32_t, V>;

#define FLOAT_MATH_LANES_JOIN2(a, b) a##b
#define FLOAT_MATH_LANES_JOIN(a, b) FLOAT_MATH_LANES_JOIN2(a, b)
#if defined(SIMD_LEVEL)
#define FLOAT_MATH_LANES_LEVEL FLOAT_MATH_LANES_JOIN(level_, SIMD_LEVEL)
#else
#define FLOAT_MATH_LANES_LEVEL level_default
#endif

inline namespace FLOAT_MATH_LANES_LEVEL {

template <typename V, typename T>
[[gnu::always_inline]] inline V splat(T x) {
    if constexpr (std::is_arithmetic_v<V>) {
        return x;
    } else {
        return V{} + x;
    }
}

template <typename V>
[[gnu::always_inline]] inline V select(MaskOf<V> mask, V a, V b) {
    return mask ? a : b;
}

// Bit k set when lane k of m (all ones or all zeros) is set.
template <typename M>
[[gnu::always_inline]] inline unsigned lane_bits(M m) {
    constexpr int N = lane_count<M>;
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    if constexpr (N == 16) return _mm512_cmplt_epi32_mask(__builtin_bit_cast(__m512i, m), _mm512_setzero_si512());
#endif
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX__)
    if constexpr (N == 8) return static_cast<unsigned>(_mm256_movemask_ps(__builtin_bit_cast(__m256, m)));
#endif
#if defined(FLOAT_MATH_LANES_X86)
    if constexpr (N == 4) return static_cast<unsigned>(_mm_movemask_ps(__builtin_bit_cast(__m128, m)));
#endif
#if defined(FLOAT_MATH_LANES_NEON)
    if constexpr (N == 4) {
        const uint32x4_t weights = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(__builtin_bit_cast(uint32x4_t, m), weights));
    }
#endif
#if defined(FLOAT_MATH_LANES_WASM)
    if constexpr (N == 4 && sizeof(M) == 16) {
        return static_cast<unsigned>(wasm_i32x4_bitmask(__builtin_bit_cast(v128_t, m)));
    }
    if constexpr (N == 2 && sizeof(M) == 16) {
        return static_cast<unsigned>(wasm_i64x2_bitmask(__builtin_bit_cast(v128_t, m)));
    }
#endif
    unsigned bits = 0;
    for (int k = 0; k < N; ++k) bits |= static_cast<unsigned>(m[k] & 1) << k;
    return bits;
}

[[gnu::always_inline]] inline bool any_lane(bool mask) {
    return mask;
}

template <typename M>
    requires(!std::is_same_v<M, bool>)
[[gnu::always_inline]] inline bool any_lane(M mask) {
#if defined(FLOAT_MATH_LANES_WASM)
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

template <typename M>
    requires(!std::is_same_v<M, bool>)
[[gnu::always_inline]] inline bool every_lane(M mask) {
    return !any_lane(~mask);
}

template <typename V>
[[gnu::always_inline]] inline BitsOf<V> bits_of(V x) {
    return __builtin_bit_cast(BitsOf<V>, x);
}

template <typename V>
[[gnu::always_inline]] inline V lane_numbers() {
#if defined(FLOAT_MATH_LANES_WASM)
    if constexpr (sizeof(V) == 16 && lane_count<V> == 4) {
        if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(V{}[0])>>) {
            return __builtin_bit_cast(V, wasm_i32x4_make(0, 1, 2, 3));
        }
    }
#endif
    V v{};
    for (int k = 0; k < lane_count<V>; ++k) v[k] = k;
    return v;
}

template <typename V, typename T>
[[gnu::always_inline]] inline V load_lanes(const T* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V, typename T>
[[gnu::always_inline]] inline void store_lanes(T* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace FLOAT_MATH_LANES_LEVEL

namespace float_math_detail {

// Replaces r[k] by f(x[k]) for every lane k whose bit is set in lanes.
// Out of line and compiled for the baseline: the rare lanes' path.
void scalar_lanes(float (*f)(float), const float* x, float* r, unsigned lanes);

}  // namespace float_math_detail

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

// a*b + c on double lanes, fused where the target has the instruction (then
// rounded once), otherwise rounded twice. The error bounds of the functions
// hold for both.
template <typename D>
[[gnu::always_inline]] inline D mul_add(D a, D b, D c) {
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    if constexpr (sizeof(D) == 64) return _mm512_fmadd_pd(a, b, c);
#endif
#if defined(FLOAT_MATH_LANES_X86) && defined(__FMA__)
    if constexpr (sizeof(D) == 32) return _mm256_fmadd_pd(a, b, c);
    if constexpr (sizeof(D) == 16) return _mm_fmadd_pd(a, b, c);
#endif
#if defined(FLOAT_MATH_LANES_NEON)
    if constexpr (sizeof(D) == 16) {
        return __builtin_bit_cast(D, vfmaq_f64(__builtin_bit_cast(float64x2_t, c), __builtin_bit_cast(float64x2_t, a),
                                          __builtin_bit_cast(float64x2_t, b)));
    }
#endif
    return a * b + c;
}

template <typename D>
[[gnu::always_inline]] inline D mul_add(D a, double b, double c) {
    return mul_add(a, splat<D>(b), splat<D>(c));
}

// The lanes of a comparison as bits, straight from the compare where the
// target has mask registers (GCC 12 would otherwise move the mask into a
// vector and back).
template <typename V>
[[gnu::always_inline]] inline unsigned less_bits(V a, V b) {
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    if constexpr (sizeof(V) == 64 && lane_count<V> == 16) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(a[0])>, float>) {
            return _mm512_cmp_ps_mask(a, b, _CMP_LT_OQ);
        } else {
            return _mm512_cmplt_epi32_mask(__builtin_bit_cast(__m512i, a), __builtin_bit_cast(__m512i, b));
        }
    }
#endif
    return lane_bits(a < b);
}

// Lanes holding NaN.
template <typename V>
[[gnu::always_inline]] inline unsigned nan_bits(V x) {
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    if constexpr (lane_count<V> == 16) return _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q);
#endif
    return lane_bits(x != x);
}

// |x| as the bits of its float, for comparing with thresholds: a signed
// compare suffices (the sign bit is clear), which SSE2 has.
template <typename V>
[[gnu::always_inline]] inline LanesLike<std::int32_t, V> abs_bits(V x) {
    return __builtin_bit_cast(LanesLike<std::int32_t, V>, bits_of(x) & 0x7fffffffu);
}

// x limited to [lo, hi]: in the form of x86's max and min, which Clang emits
// for it and GCC as compares and masked moves. Lanes that hold NaN may come
// out as anything: the callers hand them to the scalar function.
template <typename V>
[[gnu::always_inline]] inline V clamp(V x, float lo, float hi) {
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    // The zero-masking forms: GCC 12 warns of the unmasked ones' undefined
    // vectors once inlined.
    if constexpr (lane_count<V> == 16) {
        const __m512 raised = _mm512_maskz_max_ps(0xffff, x, _mm512_set1_ps(lo));
        return _mm512_maskz_min_ps(0xffff, raised, _mm512_set1_ps(hi));
    }
#endif
    const V low = V{} + lo, high = V{} + hi;
    const V raised = low > x ? low : x;
    return raised > high ? high : raised;
}

// What a first try's kernel gives for double lanes: its value, and the
// double whose low bits the rounding test reads (the value itself, or for
// results below 2^-126 the value moved to where the float grid has the same
// spacing and normal bits; see vector_exp.h).
template <typename D>
struct Tried {
    D value, tested;
};

// The result of a first try for N float lanes: its value rounded to float
// and the low 32 bits of the tested double, whose low 29 the rounding test
// reads.
template <int N>
struct FirstTry {
    FloatLanes<N> rounded;
    UInt32Lanes<N> low_bits;
};

// f (double lanes to Tried double lanes) on every lane of x: on two halves
// of N/2 lanes, which fill the target's double registers when N fills its
// float ones. Converting all N lanes at once and splitting with a shuffle,
// and joining the halves' floats with another, is what GCC and Clang turn
// into the fewest instructions. (The shuffles sit in lambdas over
// references, so that no function takes or returns a vector wider than the
// target's registers, which GCC would warn changes the ABI.)
template <int N, typename F>
[[gnu::always_inline]] inline FirstTry<N> first_try(FloatLanes<N> x, F f) {
    constexpr std::size_t LOW = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1;  // the low word of a double
#if defined(FLOAT_MATH_LANES_WASM)
    // Two lanes widened and narrowed at a time by f64x2.promote_low_f32x4 and
    // f32x4.demote_f64x2_zero, the same roundings as the conversions below.
    if constexpr (N == 4) {
        const v128_t xv = __builtin_bit_cast(v128_t, x);
        const Tried<DoubleLanes<2>> lo = f(__builtin_bit_cast(DoubleLanes<2>, wasm_f64x2_promote_low_f32x4(xv)));
        const Tried<DoubleLanes<2>> hi =
            f(__builtin_bit_cast(DoubleLanes<2>, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(xv, xv, 2, 3, 2, 3))));
        const v128_t lo_rounded = wasm_f32x4_demote_f64x2_zero(__builtin_bit_cast(v128_t, lo.value));
        const v128_t hi_rounded = wasm_f32x4_demote_f64x2_zero(__builtin_bit_cast(v128_t, hi.value));
        const v128_t lo_words = __builtin_bit_cast(v128_t, lo.tested);
        const v128_t hi_words = __builtin_bit_cast(v128_t, hi.tested);
        return {__builtin_bit_cast(FloatLanes<4>, wasm_i32x4_shuffle(lo_rounded, hi_rounded, 0, 1, 4, 5)),
                __builtin_bit_cast(UInt32Lanes<4>, wasm_i32x4_shuffle(lo_words, hi_words, 0, 2, 4, 6))};
    }
#endif
    const DoubleLanes<N> xd = __builtin_convertvector(x, DoubleLanes<N>);
    if constexpr (N == 1) {
        const Tried<DoubleLanes<1>> v = f(xd);
        const UInt32Lanes<2> words = __builtin_bit_cast(UInt32Lanes<2>, v.tested);
        return {__builtin_convertvector(v.value, FloatLanes<1>), __builtin_shufflevector(words, words, LOW)};
    } else {
        constexpr int M = N / 2;
        constexpr std::size_t HALF = static_cast<std::size_t>(M);
        const Tried<DoubleLanes<M>> lo = f([&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(xd, xd, I...);
        }(std::make_index_sequence<HALF>()));
        const Tried<DoubleLanes<M>> hi = f([&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(xd, xd, (HALF + I)...);
        }(std::make_index_sequence<HALF>()));
        const FloatLanes<M> lo_rounded = __builtin_convertvector(lo.value, FloatLanes<M>);
        const FloatLanes<M> hi_rounded = __builtin_convertvector(hi.value, FloatLanes<M>);
        const FloatLanes<N> rounded = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(lo_rounded, hi_rounded, I...);
        }(std::make_index_sequence<2 * HALF>());
        const UInt32Lanes<N> lo_words = __builtin_bit_cast(UInt32Lanes<N>, lo.tested);
        const UInt32Lanes<N> hi_words = __builtin_bit_cast(UInt32Lanes<N>, hi.tested);
        const UInt32Lanes<N> low_bits = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(lo_words, hi_words, (2 * I + LOW)...);
        }(std::make_index_sequence<2 * HALF>());
        return {rounded, low_bits};
    }
}

// The rounding test of round_if_certain_normal (float_math_core.h) per lane,
// for a first try within 2^-53 * ulps (a power of two) of its true value,
// relative, whose float is normal: the bits of the lanes where the 29 bits
// that rounding to float drops lie within ulps units of their last place of
// 2^28, the only place a rounding boundary can be.
template <int N>
[[gnu::always_inline]] inline unsigned uncertain(UInt32Lanes<N> low_bits, std::uint32_t ulps) {
    const UInt32Lanes<N> shifted = (low_bits & 0x1fffffffu) - (0x10000000u - ulps);
#if defined(FLOAT_MATH_LANES_X86) && defined(__AVX512F__)
    if constexpr (N == 16) {
        const __m512i limit = _mm512_set1_epi32(static_cast<int>(2 * ulps));
        return _mm512_cmple_epu32_mask(__builtin_bit_cast(__m512i, shifted), limit);
    }
#endif
    return lane_bits(shifted <= 2 * ulps);
}

// The result: the first try's rounding, except in the lanes set in slow,
// which get the scalar function's.
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> finish(FloatLanes<N> x, FloatLanes<N> r, unsigned slow,
                                                   float (*scalar)(float)) {
    if (slow != 0) [[unlikely]] {
        float xs[static_cast<std::size_t>(N)], rs[static_cast<std::size_t>(N)];
        std::memcpy(xs, &x, sizeof xs);
        std::memcpy(rs, &r, sizeof rs);
        float_math_detail::scalar_lanes(scalar, xs, rs, slow);
        std::memcpy(&r, rs, sizeof rs);
    }
    return r;
}

// The bits of all N lanes.
template <int N>
constexpr unsigned ALL_LANES = N >= 32 ? ~0u : (1u << N) - 1;

// u, the unit roundoff of double: every rounding to nearest moves a result
// by at most u times its magnitude.
constexpr double UNIT_ROUNDOFF = 0x1p-53;

// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an
// integer n (ties to even), whose value is then in the low bits of the sum.
constexpr double ROUND_SHIFT = 0x1.8p52;

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
