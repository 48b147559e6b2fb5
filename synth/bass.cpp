// The bass line on the eighth-note grid: a sub-octave-modulated tone, driven
// into tanh, centred and dry.

#include "float_math.h"
#include "mix_bus.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

float bass_voice(float note_time, int n) {
    const float w = note_to_hz_from_table(n) * TWO_PI;
    const float phi = w * 0.5f * note_time;  // one octave below the note
    const float s = float_sin(phi);
    const float x = float_sin(s * 0.6f + w * note_time) * 0.6f + s * 0.4f;
    return float_tanh(x * 1.8f) * adsr_gain(note_time, 0.008f, 0.12f, 0.8f, 0.1f, EIGHTH_SECONDS) * 0.58f * 1.15f;
}

void bass_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    const NotePattern& row = BASS_PATTERNS[pos.bar < 16 ? 0 : 1];
    const int n = row[static_cast<std::size_t>(pos.pattern_eighth)];
    if (n <= 0) return;  // rest
    const float v = bass_voice(pos.pattern_eighth_time, n);
    bus.left += v;
    bus.right += v;
}
