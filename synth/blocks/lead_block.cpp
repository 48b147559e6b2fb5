// The lead over a run: lead_voice on the run's note, the 0.4 Hz pan and the
// send, as lead_group_step adds them.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"

namespace SIMD_LEVEL {

void lead_block(const SongRun& run, int block_first, BlockBus& bus) {
    if (run.lead_hz == 0.0f) return;  // rest
    const float w = run.lead_hz * TWO_PI;
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats t = pattern_eighth_time(run, v.t);
        const Floats n = (sin_lanes(w * t) * 0.4f + sin_lanes(2.01f * w * t) * 0.25f +
                          sin_lanes(3.03f * w * t) * 0.15f + sin_lanes(4.07f * w * t) * 0.1f +
                          sin_lanes(5.12f * w * t) * 0.06f + exp_lanes(-60.0f * t) * sin_lanes(6.14f * w * t) * 0.12f) *
                         adsr_gain_lanes(t, 0.003f, 0.08f, 0.45f, 0.2f, EIGHTH_SECONDS);
        const Floats pan = sin_lanes(v.t * 2.5132742f) * 0.12f;
        add_where(v.inside, bus.left + v.offset, (0.38f - pan) * n);
        add_where(v.inside, bus.right + v.offset, (pan + 0.38f) * n);
        add_where(v.inside, bus.send + v.offset, n * 0.35f);
    });
}

}  // namespace SIMD_LEVEL
