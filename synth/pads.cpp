// Sustained three-note pads over each two-bar window, leaning slightly right.

#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

namespace {

float pad_gain(float t, float length) {
    return adsr_gain(t, 0.3f, 0.3f, 0.6f, 0.5f, length);
}

// The pad's oscillators for vibrato e = sin(t * pi), times its envelope gain.
float pad_voice_with(float t, int n, float e, float gain) {
    const float f = note_to_hz_from_table(n);
    // The note, vibrating slightly, phase-modulated by its octave.
    const float a = float_sin(float_sin((f + f) * TWO_PI * t) * 0.7f + (e * 0.003f + 1.0f) * f * TWO_PI * t);
    // A copy detuned by 1.002, modulated by its twelfth.
    const float b = float_sin(float_sin(3.0f * f * TWO_PI * t) * 0.4f + f * 1.002f * TWO_PI * t);
    // One octave below.
    const float c = float_sin(f * TWO_PI * 0.5f * t);
    return (c * 0.2f + (b * 0.3f + a * 0.5f)) * gain * 0.1f;
}

}  // namespace

float pad_voice(float t, int n, float length) {
    const float e = float_sin(t * 3.1415927f);  // 0.5 Hz vibrato
    return pad_voice_with(t, n, e, pad_gain(t, length));
}

void pad_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    const float u = pos.pair_time;
    // One vibrato and one envelope for the three notes.
    const float e = float_sin(u * 3.1415927f);
    const float gain = pad_gain(u, TWO_BAR_SECONDS);
    const auto& notes = PAD_NOTES[static_cast<std::size_t>(pos.chord_row)];
    for (std::size_t j = 0; j < notes.size(); ++j) {
        const float w = j == 0 ? 0.5f : 0.38f;
        const float v = pad_voice_with(u, notes[j], e, gain) * w;
        bus.right += v * 1.05f;
        bus.left += v * 0.95f;
    }
}
