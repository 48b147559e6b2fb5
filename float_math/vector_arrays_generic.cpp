// The generic level's array functions where the target's list of levels
// (cmake/simd_levels.cmake) lacks it: the portable code, without intrinsics,
// which targets such as WebAssembly build, so that it runs, and is proven,
// where the vector levels are too.
#define SIMD_LEVEL generic
#define SIMD_LANES 4
#define FLOAT_MATH_PORTABLE_LANES 1
#include "vector_arrays_level.cpp"
