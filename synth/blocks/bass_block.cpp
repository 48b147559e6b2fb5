// The bass over a run: bass_voice on the run's note, centred and dry.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"

namespace SIMD_LEVEL {

void bass_block(const SongRun& run, int block_first, BlockBus& bus) {
    if (run.bass_hz == 0.0f) return;  // rest
    const float w = run.bass_hz * TWO_PI;
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats o = pattern_eighth_time(run, v.t);
        const Floats phi = w * 0.5f * o;  // one octave below the note
        const Floats s = sin_lanes(phi);
        const Floats x = sin_lanes(s * 0.6f + w * o) * 0.6f + s * 0.4f;
        const Floats b = tanh_lanes(x * 1.8f) * adsr_gain_lanes(o, 0.008f, 0.12f, 0.8f, 0.1f, EIGHTH_SECONDS) * 0.58f * 1.15f;
        add_where(v.inside, bus.left + v.offset, b);
        add_where(v.inside, bus.right + v.offset, b);
    });
}

}  // namespace SIMD_LEVEL
