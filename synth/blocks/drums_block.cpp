// Kick, rim, snare, hats and shaker over a run: the hits of drum_group_step,
// their gates as selects. A voice is computed only when some lane of the
// vector is still inside its gate.
#include "clock_lanes.h"
#include "block_code.h"
#include "primitive_lanes.h"
#include "primitives.h"

namespace SIMD_LEVEL {
namespace {

Floats kick_lanes(Floats l) {
    const Ints silent = l > 0.45f;
    if (!any(~silent)) return zeros();
    const Floats p = (exp_lanes(-18.0f * l) * 150.0f + 48.0f) * TWO_PI * l;
    const Floats c = sin_lanes(l * 20106.193f) * (exp_lanes(-120.0f * l) * 0.3f);
    return silent ? zeros() : exp_lanes(-7.0f * l) * (sin_lanes(p) + c) * 0.9f;
}

Floats rim_lanes(Floats l, Ints frames) {
    const Ints silent = l > 0.05f;
    if (!any(~silent)) return zeros();
    const Floats tone = sin_lanes(sin_lanes(l * 8482.3008f) * 1.8f + l * 5654.8667f);
    const Floats noise = voice_noise_lanes(frames, NOISE_RIM);
    return silent ? zeros() : (tone * 0.5f + noise * 0.5f) * exp_lanes(-180.0f * l) * 0.5f;
}

Floats snare_lanes(Floats l, Ints frames) {
    const Ints silent = l > 0.18f;
    if (!any(~silent)) return zeros();
    const Floats tone = sin_lanes(sin_lanes(l * 2387.6106f) * 2.2f + l * 1256.6371f);
    const Floats noise = voice_noise_lanes(frames, NOISE_SNARE);
    return silent ? zeros() : (tone * 0.35f + noise * 0.65f) * exp_lanes(-32.0f * l) * 0.52f;
}

// noise_hit of drums.cpp.
Floats noise_hit_lanes(Floats l, Ints frames, float gate, float rate, int stream, float gain) {
    const Ints silent = l > gate;
    if (!any(~silent)) return zeros();
    return silent ? zeros() : exp_lanes(-rate * l) * voice_noise_lanes(frames, stream) * gain;
}

}  // namespace

void drum_block(const SongRun& run, int block_first, BlockBus& bus) {
    const unsigned voices = run.drum_voices;
    for_each_vector(run, block_first, [&](const FrameLanes& v) {
        const Floats l = step_time(run, v.t);
        const Floats kick = voices & DRUM_KICK ? kick_lanes(l) : zeros();
        const Floats rim = voices & DRUM_RIM ? rim_lanes(l, v.frames) : zeros();
        const Floats snare = voices & DRUM_SNARE ? snare_lanes(l, v.frames) : zeros();
        const Floats closed_hat =
            voices & DRUM_CLOSED_HAT ? noise_hit_lanes(l, v.frames, 0.025f, 400.0f, NOISE_CLOSED_HAT, 0.2f) : zeros();
        const Floats open_hat =
            voices & DRUM_OPEN_HAT ? noise_hit_lanes(l, v.frames, 0.1f, 55.0f, NOISE_OPEN_HAT, 0.17f) : zeros();
        const Floats shaker =
            voices & DRUM_SHAKER ? noise_hit_lanes(l, v.frames, 0.04f, 200.0f, NOISE_SHAKER, 0.08f) : zeros();

        const Floats d = kick + rim + snare;
        const Floats h = closed_hat + open_hat + shaker;
        add_where(v.inside, bus.left + v.offset, h * 0.85f + d);
        add_where(v.inside, bus.right + v.offset, h * 1.15f + d);
        add_where(v.inside, bus.send + v.offset, rim * 0.4f);
    });
}

}  // namespace SIMD_LEVEL
