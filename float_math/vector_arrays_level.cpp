// The array functions of vector_arrays.h for one vector level: compiled once
// per level (add_simd_levels in cmake/simd_levels.cmake), with SIMD_LEVEL
// naming it.
#include <cstddef>
#include <cstring>

#include "vector_arrays_levels.h"
#include "vector_math.h"

namespace {

constexpr int LANES = SIMD_LANES;

// The last partial vector is padded with zeros, so that every element goes
// through the same code. F by template argument, so that it is inlined
// (a call per vector would also reload every constant).
template <FloatLanes<LANES> (*F)(FloatLanes<LANES>)>
void each_vector(const float* in, float* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        store_lanes(out + i, F(load_lanes<FloatLanes<LANES>>(in + i)));
    }
    if (i < count) {
        FloatLanes<LANES> x{};
        const std::size_t bytes = (count - i) * sizeof(float);
        std::memcpy(&x, in + i, bytes);
        const FloatLanes<LANES> r = F(x);
        std::memcpy(out + i, &r, bytes);
    }
}

}  // namespace

FLOAT_MATH_ARRAY_FUNCTIONS(SIMD_LEVEL)

namespace float_math_arrays::SIMD_LEVEL {

int lanes() { return LANES; }

void sin_array(const float* in, float* out, std::size_t count) {
    each_vector<sin_lanes<FloatLanes<LANES>>>(in, out, count);
}
void exp_array(const float* in, float* out, std::size_t count) {
    each_vector<exp_lanes<FloatLanes<LANES>>>(in, out, count);
}
void exp2_array(const float* in, float* out, std::size_t count) {
    each_vector<exp2_lanes<FloatLanes<LANES>>>(in, out, count);
}
void tanh_array(const float* in, float* out, std::size_t count) {
    each_vector<tanh_lanes<FloatLanes<LANES>>>(in, out, count);
}

}  // namespace float_math_arrays::SIMD_LEVEL
