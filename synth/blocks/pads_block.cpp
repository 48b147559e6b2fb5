// The three pad notes over a run, with one vibrato and one envelope, as
// pad_group_step adds them.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"

namespace SIMD_LEVEL {
namespace {

// pad_voice_with of pads.cpp.
Floats pad_lanes(Floats t, float f, Floats e, Floats gain) {
    const Floats a = sin_lanes(sin_lanes((f + f) * TWO_PI * t) * 0.7f + (e * 0.003f + 1.0f) * f * TWO_PI * t);
    const Floats b = sin_lanes(sin_lanes(3.0f * f * TWO_PI * t) * 0.4f + f * 1.002f * TWO_PI * t);
    const Floats c = sin_lanes(f * TWO_PI * 0.5f * t);
    return (c * 0.2f + (b * 0.3f + a * 0.5f)) * gain * 0.1f;
}

}  // namespace

void pad_block(const SongRun& run, int block_first, BlockBus& bus) {
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats u = pair_time(run, v.t);
        const Floats e = sin_lanes(u * 3.1415927f);  // 0.5 Hz vibrato
        const Floats gain = adsr_gain_lanes(u, 0.3f, 0.3f, 0.6f, 0.5f, TWO_BAR_SECONDS);
        for (int j = 0; j < 3; ++j) {
            const Floats n = pad_lanes(u, run.pad_hz[j], e, gain) * (j == 0 ? 0.5f : 0.38f);
            add_where(v.inside, bus.right + v.offset, n * 1.05f);
            add_where(v.inside, bus.left + v.offset, n * 0.95f);
        }
    });
}

}  // namespace SIMD_LEVEL
