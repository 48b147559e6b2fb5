// Kick, rim, snare, hats and shaker: short hits on the sixteenth grid.

#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

float kick_voice(float hit_time) {
    if (hit_time > 0.45f) return 0.0f;
    // Pitch falls from 198 towards 48 Hz.
    const float p = (float_exp(-18.0f * hit_time) * 150.0f + 48.0f) * TWO_PI * hit_time;
    // 20106.193 = 2 pi x 3200: the beater click.
    const float c = float_sin(hit_time * 20106.193f) * (float_exp(-120.0f * hit_time) * 0.3f);
    return float_exp(-7.0f * hit_time) * (float_sin(p) + c) * 0.9f;
}

float rim_voice(float hit_time, int i) {
    if (hit_time > 0.05f) return 0.0f;
    // 900 Hz carrier, phase-modulated at 1350 Hz with depth 1.8.
    const float tone = float_sin(float_sin(hit_time * 8482.3008f) * 1.8f + hit_time * 5654.8667f);
    return (tone * 0.5f + voice_noise(i, NOISE_RIM) * 0.5f) * float_exp(-180.0f * hit_time) * 0.5f;
}

float snare_voice(float hit_time, int i) {
    if (hit_time > 0.18f) return 0.0f;
    // 200 Hz carrier, modulated at 380 Hz with depth 2.2.
    const float tone = float_sin(float_sin(hit_time * 2387.6106f) * 2.2f + hit_time * 1256.6371f);
    return (tone * 0.35f + voice_noise(i, NOISE_SNARE) * 0.65f) * float_exp(-32.0f * hit_time) * 0.52f;
}

namespace {

// A burst of noise that decays at rate per second and stops after gate seconds.
float noise_hit(float hit_time, int i, float gate, float rate, int stream, float gain) {
    if (hit_time > gate) return 0.0f;
    return float_exp(-rate * hit_time) * voice_noise(i, stream) * gain;
}

}  // namespace

float closed_hat_voice(float hit_time, int i) {
    return noise_hit(hit_time, i, 0.025f, 400.0f, NOISE_CLOSED_HAT, 0.2f);
}

float open_hat_voice(float hit_time, int i) {
    return noise_hit(hit_time, i, 0.1f, 55.0f, NOISE_OPEN_HAT, 0.17f);
}

float shaker_voice(float hit_time, int i) {
    return noise_hit(hit_time, i, 0.04f, 200.0f, NOISE_SHAKER, 0.08f);
}

void drum_group_step(const SongPosition& pos, int i, MixBus& bus) {
    const DrumStepMasks& m = DRUM_STEP_MASKS;
    const int s = pos.step;
    const float hit_time = pos.step_time;
    const float kick = step_plays(m.kick, s) ? kick_voice(hit_time) : 0.0f;
    const float rim = step_plays(m.rim, s) ? rim_voice(hit_time, i) : 0.0f;
    const float snare = step_plays(m.snare, s) ? snare_voice(hit_time, i) : 0.0f;
    const float closed_hat = step_plays(m.closed_hat, s) ? closed_hat_voice(hit_time, i) : 0.0f;
    const float open_hat = step_plays(m.open_hat, s) ? open_hat_voice(hit_time, i) : 0.0f;
    const float shaker = step_plays(m.shaker, s) ? shaker_voice(hit_time, i) : 0.0f;

    const float d = kick + rim + snare;
    const float h = closed_hat + open_hat + shaker;
    // The hats lean right; kick, rim and snare are centred.
    bus.left += h * 0.85f + d;
    bus.right += h * 1.15f + d;
    // The rim is the only drum that feeds the echo.
    bus.send += rim * 0.4f;
}
