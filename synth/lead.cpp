// The lead melody: slightly inharmonic partials, a slow 0.4 Hz pan and a send
// into the echo.

#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

float lead_voice(float t, int n, float length) {
    const float w = note_to_hz_from_table(n) * TWO_PI;
    // Partials above the first are a little sharp; the highest fades fast.
    return (float_sin(w * t) * 0.4f + float_sin(2.01f * w * t) * 0.25f + float_sin(3.03f * w * t) * 0.15f +
            float_sin(4.07f * w * t) * 0.1f + float_sin(5.12f * w * t) * 0.06f +
            float_exp(-60.0f * t) * float_sin(6.14f * w * t) * 0.12f) *
           adsr_gain(t, 0.003f, 0.08f, 0.45f, 0.2f, length);
}

void lead_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    const NotePattern& pattern = LEAD_PATTERNS[static_cast<std::size_t>(lead_pattern_for_bar(pos.bar))];
    const int n = pattern[static_cast<std::size_t>(pos.pattern_eighth)];
    if (n <= 0) return;  // rest
    const float v = lead_voice(pos.pattern_eighth_time, n, EIGHTH_SECONDS);
    // 2.5132742 = 2 pi x 0.4: a 0.4 Hz sweep.
    const float w = float_sin(pos.t * 2.5132742f) * 0.12f;
    bus.left += (0.38f - w) * v;
    bus.right += (w + 0.38f) * v;
    bus.send += v * 0.35f;
}
