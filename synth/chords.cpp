// Short chord stabs on the off-beat eighths, leaning right; the lowest note
// feeds the echo.
#include <cmath>

#include "synth/primitives.h"
#include "synth/render.h"
#include "synth/song_tables.h"
#include "synth/voices.h"

float chord_voice(float t, int n, float length) {
    const float w = note_hz(n) * TWO_PI;
    const float h2 = sinf((w + w) * t);
    const float h1 = sinf(w * t);
    const float h3 = sinf(3.0f * w * t);
    const float h5 = sinf(5.0f * w * t);
    return (h2 * 0.3f + h1 * 0.45f + h3 * 0.18f + h5 * 0.07f) *
           adsr_gain(t, 0.002f, 0.025f, 0.4f, 0.015f, length);
}

void chord_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    if (pos.eighth_in_bar % 2 == 0) return;  // stabs only between the beats
    const auto& chord = CHORD_NOTES[static_cast<std::size_t>(pos.chord_row)];
    for (std::size_t j = 0; j < chord.size(); ++j) {
        const float w = j < 2 ? 0.26f : 0.2f;
        const float v = chord_voice(pos.eighth_time, chord[j], CHORD_STAB_SECONDS) * w;
        bus.right += v * 1.1f;
        bus.left += v * 0.9f;
    }
    bus.send += chord_voice(pos.eighth_time, chord[0], CHORD_STAB_SECONDS) * 0.12f;
}
