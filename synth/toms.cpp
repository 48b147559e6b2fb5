// Low and high toms, panned apart; the high tom feeds the echo.

#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

// Each sample depends only on hit_time, f and the noise index i, so no state carries between
// frames.
float tom_voice(float hit_time, int i, float f) {
    // By 0.15 s the tone's envelope is down to exp(-4.5) * 0.28, about 0.003, so the cut makes
    // only a tiny step.
    if (hit_time > 0.15f) return 0.0f;
    // The pitch sinks from f.
    const float tone = float_sin(float_exp(-20.0f * hit_time) * f * TWO_PI * hit_time);
    // The noise fades four times as fast as the tone, so it colours just the attack.
    return tone * float_exp(-30.0f * hit_time) * 0.28f + float_exp(-120.0f * hit_time) * voice_noise(i, NOISE_TOM) * 0.08f;
}

void tom_group_step(const SongPosition& pos, int i, MixBus& bus) {
    if (step_plays(DRUM_STEP_MASKS.low_tom, pos.step)) {
        const float v = tom_voice(pos.step_time, i, LOW_TOM_HZ);
        bus.left += v * 1.1f;
        bus.right += v * 0.9f;
    }
    // Not an else: a step set in both masks adds both toms, with identical noise.
    if (step_plays(DRUM_STEP_MASKS.high_tom, pos.step)) {
        const float v = tom_voice(pos.step_time, i, HIGH_TOM_HZ);
        bus.left += v * 0.9f;
        bus.right += v * 1.1f;
        bus.send += v * 0.3f;
    }
}
