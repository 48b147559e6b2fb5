/*
 * Recomputes only the lanes set in a bit mask.
 */
#include <bit>

#include "vector_lanes.h"

namespace float_math_detail {

void scalar_lanes(float (*f)(float), const float* x, float* r, unsigned lanes) {
    // Each step clears the lowest set bit: 0b1010 visits lanes 1, then 3.
    for (; lanes != 0; lanes &= lanes - 1) {
        const int k = std::countr_zero(lanes);
        r[k] = f(x[k]);
    }
}

}  // namespace float_math_detail
