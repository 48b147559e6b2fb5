// The array functions of each vector level (vector_arrays_level.cpp), for
// the dispatch in vector_arrays.cpp.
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

FLOAT_MATH_ARRAY_FUNCTIONS(generic)
FLOAT_MATH_ARRAY_FUNCTIONS(sse2)
FLOAT_MATH_ARRAY_FUNCTIONS(avx2)
FLOAT_MATH_ARRAY_FUNCTIONS(avx512)
FLOAT_MATH_ARRAY_FUNCTIONS(neon)

#undef FLOAT_MATH_ARRAY_FUNCTIONS
