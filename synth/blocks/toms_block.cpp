// The low and high toms over a run, as tom_group_step adds them.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"
#include "voices.h"

namespace SIMD_LEVEL {
namespace {

Floats tom_lanes(Floats l, Ints frames, float f) {
    const Ints silent = l > 0.15f;
    // Only a shortcut: the select at the end already zeroes each lane past 0.15 s, so this just
    // spares the sine and exponentials once all lanes are past it.
    if (!any(~silent)) return zeros();
    // The decay scales the phase, not the frequency, so the phase peaks at l = 0.05 s and then
    // runs backwards.
    const Floats tone = sin_lanes(exp_lanes(-20.0f * l) * f * TWO_PI * l);
    const Floats noise = voice_noise_lanes(frames, NOISE_TOM);
    return silent ? zeros() : tone * exp_lanes(-30.0f * l) * 0.28f + exp_lanes(-120.0f * l) * noise * 0.08f;
}

}  // namespace

void tom_block(const SongRun& run, int block_first, BlockBus& bus) {
    if (!run.low_tom && !run.high_tom) return;
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats l = step_time(run, v.t);
        if (run.low_tom) {
            // The noise depends only on frame index and stream, so when both toms play they share
            // the same noise samples.
            const Floats low = tom_lanes(l, v.frames, LOW_TOM_HZ);
            add_where(v.inside, bus.left + v.offset, low * 1.1f);
            add_where(v.inside, bus.right + v.offset, low * 0.9f);
        }
        if (run.high_tom) {
            const Floats high = tom_lanes(l, v.frames, HIGH_TOM_HZ);
            add_where(v.inside, bus.left + v.offset, high * 0.9f);
            add_where(v.inside, bus.right + v.offset, high * 1.1f);
            // The send takes the voice before its left and right weights; the low tom adds nothing
            // here.
            add_where(v.inside, bus.send + v.offset, high * 0.3f);
        }
    });
}

}  // namespace SIMD_LEVEL
