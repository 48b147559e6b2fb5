#include "vector_arrays.h"

#include <cstdio>
#include <cstdlib>

#include "vector_arrays_levels.h"

namespace {

using ArrayFunction = void (*)(const float*, float*, std::size_t);

struct LevelCode {
    SimdLevel level;
    int (*lanes)();
    ArrayFunction sin, exp, exp2, tanh;
};

#define FLOAT_MATH_LEVEL_CODE(name)                                                                       \
    {SimdLevel::name, float_math_arrays::name::lanes, float_math_arrays::name::sin_array,                \
     float_math_arrays::name::exp_array, float_math_arrays::name::exp2_array, float_math_arrays::name::tanh_array}

// The levels this build compiled (FLOAT_MATH_HAS_<level>, from CMake's list);
// generic always.
constexpr LevelCode LEVEL_CODE[] = {
    FLOAT_MATH_LEVEL_CODE(generic),
#if defined(FLOAT_MATH_HAS_sse2)
    FLOAT_MATH_LEVEL_CODE(sse2),
#endif
#if defined(FLOAT_MATH_HAS_avx2)
    FLOAT_MATH_LEVEL_CODE(avx2),
#endif
#if defined(FLOAT_MATH_HAS_avx512)
    FLOAT_MATH_LEVEL_CODE(avx512),
#endif
#if defined(FLOAT_MATH_HAS_neon)
    FLOAT_MATH_LEVEL_CODE(neon),
#endif
};

const LevelCode& code_for(SimdLevel level) {
    if (simd_level_available(level)) {
        for (const LevelCode& c : LEVEL_CODE) {
            if (c.level == level) return c;
        }
    }
    std::fprintf(stderr, "float_math: no vector code for SIMD level %s in this build and processor\n",
                 simd_level_name(level));
    std::abort();
}

}  // namespace

void sin_array(SimdLevel level, const float* in, float* out, std::size_t count) { code_for(level).sin(in, out, count); }
void exp_array(SimdLevel level, const float* in, float* out, std::size_t count) { code_for(level).exp(in, out, count); }
void exp2_array(SimdLevel level, const float* in, float* out, std::size_t count) {
    code_for(level).exp2(in, out, count);
}
void tanh_array(SimdLevel level, const float* in, float* out, std::size_t count) {
    code_for(level).tanh(in, out, count);
}

void sin_array(const float* in, float* out, std::size_t count) { sin_array(chosen_simd_level(), in, out, count); }
void exp_array(const float* in, float* out, std::size_t count) { exp_array(chosen_simd_level(), in, out, count); }
void exp2_array(const float* in, float* out, std::size_t count) { exp2_array(chosen_simd_level(), in, out, count); }
void tanh_array(const float* in, float* out, std::size_t count) { tanh_array(chosen_simd_level(), in, out, count); }

int vector_math_lanes(SimdLevel level) { return code_for(level).lanes(); }
