// Short chord stabs on the off-beat eighths, leaning right; the lowest note
// feeds the echo.
#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

namespace {

float stab_gain(float t, float length) {
    return adsr_gain(t, 0.002f, 0.025f, 0.4f, 0.015f, length);
}

// The stab's partials times its envelope gain.
float chord_voice_with_gain(float t, int n, float gain) {
    const float w = note_to_hz_from_table(n) * TWO_PI;
    const float h2 = float_sin((w + w) * t);
    const float h1 = float_sin(w * t);
    const float h3 = float_sin(3.0f * w * t);
    const float h5 = float_sin(5.0f * w * t);
    return (h2 * 0.3f + h1 * 0.45f + h3 * 0.18f + h5 * 0.07f) * gain;
}

}  // namespace

float chord_voice(float t, int n, float length) {
    return chord_voice_with_gain(t, n, stab_gain(t, length));
}

void chord_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    if (pos.eighth_in_bar % 2 == 0) return;  // stabs only between the beats
    // One envelope for the four notes. Once the stab has ended it is 0 for the
    // rest of the eighth and nothing is added: the mix never holds -0, so the
    // zeros the notes would add change no bit.
    const float gain = stab_gain(pos.eighth_time, CHORD_STAB_SECONDS);
    if (gain == 0.0f) return;
    const auto& chord = CHORD_NOTES[static_cast<std::size_t>(pos.chord_row)];
    float lowest = 0.0f;
    for (std::size_t j = 0; j < chord.size(); ++j) {
        const float voice = chord_voice_with_gain(pos.eighth_time, chord[j], gain);
        if (j == 0) lowest = voice;
        const float v = voice * (j < 2 ? 0.26f : 0.2f);
        bus.right += v * 1.1f;
        bus.left += v * 0.9f;
    }
    // Only the lowest note feeds the echo, without its weight.
    bus.send += lowest * 0.12f;
}
