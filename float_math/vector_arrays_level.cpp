// The array functions of vector_arrays.h for one vector level: compiled once
// per level (add_simd_variants in cmake/simd_levels.cmake), with SIMD_LEVEL
// naming it.
#include <cstddef>
#include <cstring>

#include "vector_arrays_levels.h"
#include "vector_math.h"

namespace {

// At least four lanes: the generic level's code is vector code too, which
// SSE2 on i686 and simd128 on WebAssembly run as such.
constexpr int LANES = SIMD_LANES < 4 ? 4 : SIMD_LANES;
using Lanes = FloatLanes<LANES>;

// The last partial vector is padded with zeros, so that every element goes
// through the same code.
template <typename F>
void each_vector(const float* in, float* out, std::size_t count, F f) {
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        Lanes x;
        std::memcpy(&x, in + i, sizeof x);
        const Lanes r = f(x);
        std::memcpy(out + i, &r, sizeof r);
    }
    if (i < count) {
        Lanes x{};
        const std::size_t bytes = (count - i) * sizeof(float);
        std::memcpy(&x, in + i, bytes);
        const Lanes r = f(x);
        std::memcpy(out + i, &r, bytes);
    }
}

}  // namespace

namespace float_math_arrays::SIMD_LEVEL {

int lanes() { return LANES; }

void sin_array(const float* in, float* out, std::size_t count) {
    each_vector(in, out, count, [](Lanes x) { return sin_lanes(x); });
}
void exp_array(const float* in, float* out, std::size_t count) {
    each_vector(in, out, count, [](Lanes x) { return exp_lanes(x); });
}
void exp2_array(const float* in, float* out, std::size_t count) {
    each_vector(in, out, count, [](Lanes x) { return exp2_lanes(x); });
}
void tanh_array(const float* in, float* out, std::size_t count) {
    each_vector(in, out, count, [](Lanes x) { return tanh_lanes(x); });
}

}  // namespace float_math_arrays::SIMD_LEVEL
