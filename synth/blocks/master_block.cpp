// Runs the master stages on one vector level: the fade and the saturation
// of master.h on the level's vectors.
#include "block_code.h"
#include "master.h"

namespace SIMD_LEVEL {

void master_block(int first, int frames, BlockBus& bus, float* out) {
    const Int32Lanes<LANES> numbers = lane_numbers<Int32Lanes<LANES>>();
    for (int k = 0; k < frames; k += LANES) {
        const FloatLanes<LANES> t = __builtin_convertvector(numbers + (first + k), FloatLanes<LANES>) * SAMPLE_PERIOD;
        const FloatLanes<LANES> g = fade_gain(t);
        store_lanes(bus.left + k, master_out(g, load_lanes<FloatLanes<LANES>>(bus.left + k)));
        store_lanes(bus.right + k, master_out(g, load_lanes<FloatLanes<LANES>>(bus.right + k)));
    }
    for (int k = 0; k < frames; ++k) {
        out[2 * k] = bus.left[k];
        out[2 * k + 1] = bus.right[k];
    }
}

}  // namespace SIMD_LEVEL
