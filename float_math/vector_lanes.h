// The lane types of the vector float functions (vector_math.h) and the few
// operations they need beyond what GCC's vector extensions (which Clang
// shares) spell the same on every target: a multiply-add that fuses where
// the target has the instruction, a mask of lanes as bits, and the hand-over
// of the rare lanes to the scalar functions.
//
// Everything here is inline and compiled for the instruction set of the
// translation unit that includes it. Each vector level's units are built
// with their own flags (cmake/simd_levels.cmake), so the code sits in an
// inline namespace named after SIMD_LEVEL: the linker can never pick one
// level's copy of a function for another level's caller.
//
// FLOAT_MATH_PORTABLE_LANES, when defined, leaves out every intrinsic: the
// code then uses the vector extensions alone, as on targets without x86 or
// NEON intrinsics (the generic level builds it that way on every target).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if !defined(FLOAT_MATH_PORTABLE_LANES)
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define FLOAT_MATH_LANES_X86 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define FLOAT_MATH_LANES_NEON 1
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

}  // namespace float_math_detail

template <int LANES>
using FloatLanes = typename float_math_detail::LaneVector<float, LANES>::type;

#define FLOAT_MATH_LANES_JOIN2(a, b) a##b
#define FLOAT_MATH_LANES_JOIN(a, b) FLOAT_MATH_LANES_JOIN2(a, b)
#if defined(SIMD_LEVEL)
#define FLOAT_MATH_LANES_LEVEL FLOAT_MATH_LANES_JOIN(level_, SIMD_LEVEL)
#else
#define FLOAT_MATH_LANES_LEVEL level_default
#endif

namespace float_math_detail {

// Replaces r[k] by f(x[k]) for every lane k whose bit is set in lanes.
// Out of line and compiled for the baseline: the rare lanes' path.
void scalar_lanes(float (*f)(float), const float* x, float* r, unsigned lanes);

}  // namespace float_math_detail

namespace float_math_lanes {
inline namespace FLOAT_MATH_LANES_LEVEL {

template <int N>
using DoubleLanes = typename float_math_detail::LaneVector<double, N>::type;
template <int N>
using Int32Lanes = typename float_math_detail::LaneVector<std::int32_t, N>::type;
template <int N>
using UInt32Lanes = typename float_math_detail::LaneVector<std::uint32_t, N>::type;
template <int N>
using UInt64Lanes = typename float_math_detail::LaneVector<std::uint64_t, N>::type;

// The number of lanes of a vector type, and a vector of T with as many.
template <typename V>
constexpr int lanes_of = static_cast<int>(sizeof(V) / sizeof(V{}[0]));
template <typename T, typename V>
using LanesLike = typename float_math_detail::LaneVector<T, lanes_of<V>>::type;

template <typename D>
[[gnu::always_inline]] inline D splat(double c) {
    return D{} + c;
}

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

// Bit k set when lane k of m (all ones or all zeros) is set.
template <typename M>
[[gnu::always_inline]] inline unsigned lane_bits(M m) {
    constexpr int N = lanes_of<M>;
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
    unsigned bits = 0;
    for (int k = 0; k < N; ++k) bits |= static_cast<unsigned>(m[k] & 1) << k;
    return bits;
}

// a where m is set, b elsewhere.
template <typename M, typename V>
[[gnu::always_inline]] inline V select(M m, V a, V b) {
    using Bits = LanesLike<std::uint32_t, V>;
    const Bits mu = __builtin_bit_cast(Bits, m);
    return __builtin_bit_cast(V, (mu & __builtin_bit_cast(Bits, a)) | (~mu & __builtin_bit_cast(Bits, b)));
}

template <typename V>
[[gnu::always_inline]] inline LanesLike<std::uint32_t, V> bits_of(V x) {
    return __builtin_bit_cast(LanesLike<std::uint32_t, V>, x);
}

// |x| as the bits of its float, for comparing with thresholds: a signed
// compare suffices (the sign bit is clear), which SSE2 has.
template <typename V>
[[gnu::always_inline]] inline LanesLike<std::int32_t, V> abs_bits(V x) {
    return __builtin_bit_cast(LanesLike<std::int32_t, V>, bits_of(x) & 0x7fffffffu);
}

// The result of a first try in double: its rounding to float and the low 32
// bits of the double, whose low 29 the rounding test reads.
template <int N>
struct FirstTry {
    FloatLanes<N> rounded;
    UInt32Lanes<N> low_bits;
};

// f (double lanes to double lanes) on every lane of x: on two halves of N/2
// lanes, which fill the target's double registers when N fills its float
// ones. Converting all N lanes at once, and splitting and joining with
// shuffles, is what GCC and Clang turn into the fewest instructions. (The
// shuffles sit in lambdas over references and the halves are joined by the
// builtin bit cast, so that no function takes or returns a vector wider than
// the target's registers, which GCC would warn changes the ABI.)
template <int N, typename F>
[[gnu::always_inline]] inline FirstTry<N> first_try(FloatLanes<N> x, F f) {
    constexpr std::size_t LOW = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1;  // the low word of a double
    const DoubleLanes<N> xd = __builtin_convertvector(x, DoubleLanes<N>);
    if constexpr (N == 1) {
        const DoubleLanes<1> v = f(xd);
        const UInt32Lanes<2> words = __builtin_bit_cast(UInt32Lanes<2>, v);
        return {__builtin_convertvector(v, FloatLanes<1>), __builtin_shufflevector(words, words, LOW)};
    } else {
        constexpr std::size_t M = static_cast<std::size_t>(N) / 2;
        const DoubleLanes<M> lo = f([&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(xd, xd, I...);
        }(std::make_index_sequence<M>()));
        const DoubleLanes<M> hi = f([&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(xd, xd, (M + I)...);
        }(std::make_index_sequence<M>()));
        const struct {
            DoubleLanes<M> lo, hi;
        } halves{lo, hi};
        const DoubleLanes<N> v = __builtin_bit_cast(DoubleLanes<N>, halves);
        const UInt32Lanes<N> lo_words = __builtin_bit_cast(UInt32Lanes<N>, lo);
        const UInt32Lanes<N> hi_words = __builtin_bit_cast(UInt32Lanes<N>, hi);
        const UInt32Lanes<N> low_bits = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return __builtin_shufflevector(lo_words, hi_words, (2 * I + LOW)...);
        }(std::make_index_sequence<2 * M>());
        return {__builtin_convertvector(v, FloatLanes<N>), low_bits};
    }
}

// The rounding test of round_if_certain_normal (float_math_core.h) per lane,
// for a first try within 2^-53 * ulps (a power of two) of its true value,
// relative, whose float is normal: set where the 29 bits that rounding to
// float drops lie within ulps units of their last place of 2^28, the only
// place a rounding boundary can be.
template <int N>
[[gnu::always_inline]] inline Int32Lanes<N> uncertain(UInt32Lanes<N> low_bits, std::uint32_t ulps) {
    const UInt32Lanes<N> dropped = low_bits & 0x1fffffffu;
    return (dropped - (0x10000000u - ulps)) <= 2 * ulps;
}

// The result: the first try's rounding, except in the lanes that slow marks,
// which get the scalar function's.
template <int N>
[[gnu::always_inline]] inline FloatLanes<N> finish(FloatLanes<N> x, FloatLanes<N> r, Int32Lanes<N> slow,
                                                   float (*scalar)(float)) {
    const unsigned lanes = lane_bits(slow);
    if (lanes != 0) [[unlikely]] {
        float xs[static_cast<std::size_t>(N)], rs[static_cast<std::size_t>(N)];
        std::memcpy(xs, &x, sizeof xs);
        std::memcpy(rs, &r, sizeof rs);
        float_math_detail::scalar_lanes(scalar, xs, rs, lanes);
        std::memcpy(&r, rs, sizeof rs);
    }
    return r;
}

// 1.5 * 2^52: adding it rounds a double of magnitude below 2^51 to an
// integer n (ties to even), whose value is then in the low bits of the sum.
constexpr double ROUND_SHIFT = 0x1.8p52;

}  // namespace FLOAT_MATH_LANES_LEVEL
}  // namespace float_math_lanes
