// One vector level's master stages: fade_gain and the saturation of
// render.cpp's master_out, lane by lane.
#include "block_code.h"
#include "track_length.h"

namespace SIMD_LEVEL {
namespace {

// The fade-out starts 5 s before the end: 63.571426, exactly.
constexpr float FADE_OUT_START = TRACK_SECONDS - 5.0f;

Floats fade_gain_lanes(Floats t) {
    Floats g = zeros() + 1.0f;
    g = t < 0.3f ? t * 3.3333333f : g;
    g = t > FADE_OUT_START ? (TRACK_SECONDS - t) * 0.2f : g;
    return g < 0.0f ? zeros() : g;
}

}  // namespace

void master_block(int first, int frames, BlockBus& bus, float* out) {
    const Ints numbers = lane_numbers();
    for (int k = 0; k < frames; k += LANES) {
        const Floats t = to_floats(numbers + (first + k)) * SAMPLE_PERIOD;
        const Floats g = fade_gain_lanes(t);
        store(bus.left + k, tanh_lanes(g * load(bus.left + k) * 0.78f));
        store(bus.right + k, tanh_lanes(g * load(bus.right + k) * 0.78f));
    }
    for (int k = 0; k < frames; ++k) {
        out[2 * k] = bus.left[k];
        out[2 * k + 1] = bus.right[k];
    }
}

}  // namespace SIMD_LEVEL
