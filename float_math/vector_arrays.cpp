#include "vector_arrays.h"

#include <cstdio>
#include <cstdlib>

#include "simd_levels_built.h"
#include "vector_arrays_levels.h"

// Must come before LEVEL_CODE, which takes the addresses of the functions declared here.
SIMD_LEVELS_BUILT(FLOAT_MATH_ARRAY_FUNCTIONS)

namespace {

using ArrayFunction = void (*)(const float*, float*, std::size_t);

struct LevelCode {
    SimdLevel level;
    int (*lanes)();
    // The order must match the initializer in FLOAT_MATH_LEVEL_CODE: all four share one type, so a
    // swap would compile and compute the wrong function.
    ArrayFunction sin, exp, exp2, tanh;
};

#define FLOAT_MATH_LEVEL_CODE(name)                                                                       \
    {SimdLevel::name, float_math_arrays::name::lanes, float_math_arrays::name::sin_array,                \
     float_math_arrays::name::exp_array, float_math_arrays::name::exp2_array, float_math_arrays::name::tanh_array},

// The levels this build compiled (SIMD_LEVELS_BUILT, from
// cmake/simd_levels.cmake).
constexpr LevelCode LEVEL_CODE[] = {SIMD_LEVELS_BUILT(FLOAT_MATH_LEVEL_CODE)};

// Every level a caller names must be one this build has and this processor
// runs, proven or not: the checks that prove a level run it by name.
const LevelCode& code_for(SimdLevel level) {
    // The table alone can't decide: a level may be compiled in yet use instructions this processor
    // lacks.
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

// The lookup comes before count is read, so an unavailable level aborts even when count is 0.
void sin_array(SimdLevel level, const float* in, float* out, std::size_t count) { code_for(level).sin(in, out, count); }
void exp_array(SimdLevel level, const float* in, float* out, std::size_t count) { code_for(level).exp(in, out, count); }
void exp2_array(SimdLevel level, const float* in, float* out, std::size_t count) {
    code_for(level).exp2(in, out, count);
}
void tanh_array(SimdLevel level, const float* in, float* out, std::size_t count) {
    code_for(level).tanh(in, out, count);
}

int vector_math_lanes(SimdLevel level) { return code_for(level).lanes(); }
