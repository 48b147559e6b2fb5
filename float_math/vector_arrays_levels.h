// The array functions of one vector level (vector_arrays_level.cpp, compiled
// once per level), declared for the dispatch in vector_arrays.cpp, which
// declares those of each level the build has (SIMD_LEVELS_BUILT).
#pragma once

#include <cstddef>

#define FLOAT_MATH_ARRAY_FUNCTIONS(level)                                     \
    namespace float_math_arrays::level {                                      \
    int lanes();                                                              \
    void sin_array(const float* in, float* out, std::size_t count);           \
    void exp_array(const float* in, float* out, std::size_t count);           \
    void exp2_array(const float* in, float* out, std::size_t count);          \
    void tanh_array(const float* in, float* out, std::size_t count);          \
    }
