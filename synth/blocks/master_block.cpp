// Runs the master stages on one vector level: the fade and the saturation
// of master.h on the level's vectors.
#include "block_code.h"
#include "master.h"

namespace SIMD_LEVEL {

void master_block(int first, int frames, BlockBus& bus, float* out) {
    const Ints numbers = lane_numbers();
    for (int k = 0; k < frames; k += LANES) {
        const Floats t = to_floats(numbers + (first + k)) * SAMPLE_PERIOD;
        const Floats g = fade_gain(t);
        store(bus.left + k, master_out(g, load(bus.left + k)));
        store(bus.right + k, master_out(g, load(bus.right + k)));
    }
    for (int k = 0; k < frames; ++k) {
        out[2 * k] = bus.left[k];
        out[2 * k + 1] = bus.right[k];
    }
}

}  // namespace SIMD_LEVEL
