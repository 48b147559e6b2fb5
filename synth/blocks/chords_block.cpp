// The chord stabs over a run of an off-beat eighth, as chord_group_step adds
// them: the frames whose envelope is 0 (before the stab and after it ended)
// get nothing, so a vector wholly outside the stab costs no sine.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"
#include "voices.h"

namespace SIMD_LEVEL {
namespace {

Floats stab_partials(Floats t, float hz) {
    const float w = hz * TWO_PI;
    const Floats h2 = sin_lanes((w + w) * t);
    const Floats h1 = sin_lanes(w * t);
    const Floats h3 = sin_lanes(3.0f * w * t);
    const Floats h5 = sin_lanes(5.0f * w * t);
    return h2 * 0.3f + h1 * 0.45f + h3 * 0.18f + h5 * 0.07f;
}

}  // namespace

void chord_block(const SongRun& run, int block_first, BlockBus& bus) {
    if (!run.chord_stab) return;  // stabs only between the beats
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats t = eighth_time(run, v.t);
        const Floats gain = adsr_gain_lanes(t, 0.002f, 0.025f, 0.4f, 0.015f, CHORD_STAB_SECONDS);
        const Ints sounding = v.inside & (gain != 0.0f);
        if (!any(sounding)) return;
        Floats lowest = zeros();
        for (int j = 0; j < 4; ++j) {
            const Floats voice = stab_partials(t, run.chord_hz[j]) * gain;
            if (j == 0) lowest = voice;
            const Floats n = voice * (j < 2 ? 0.26f : 0.2f);
            add_where(sounding, bus.right + v.offset, n * 1.1f);
            add_where(sounding, bus.left + v.offset, n * 0.9f);
        }
        // Only the lowest note feeds the echo, without its weight.
        add_where(sounding, bus.send + v.offset, lowest * 0.12f);
    });
}

}  // namespace SIMD_LEVEL
