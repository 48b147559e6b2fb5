// The per-sample musical clock.
#include <cmath>

#include "synth/render.h"
#include "synth/song_tables.h"

SongPosition song_position(int i) {
    SongPosition p{};
    // A multiplication by the rounded period, not a division by the rate.
    p.t = static_cast<float>(i) * SAMPLE_PERIOD;
    p.bar = static_cast<int>(p.t / BAR_SECONDS);
    p.bar_time = fmodf(p.t, BAR_SECONDS);
    const float q = p.bar_time / STEP_SECONDS;
    p.step = static_cast<int>(q);
    p.step_time = (q - static_cast<float>(p.step)) * STEP_SECONDS;
    const float e = p.bar_time / EIGHTH_SECONDS;
    p.eighth_in_bar = static_cast<int>(e);
    p.eighth_time = (e - static_cast<float>(p.eighth_in_bar)) * EIGHTH_SECONDS;
    p.pattern_eighth = static_cast<int>(p.t / EIGHTH_SECONDS) % 16;
    p.pattern_eighth_time = fmodf(p.t, EIGHTH_SECONDS);
    p.pair_time = fmodf(p.t, TWO_BAR_SECONDS);
    p.chord_row = p.bar % 4;
    p.section_flags = SECTION_FLAGS[static_cast<std::size_t>((p.bar / 2) & 15)];
    return p;
}

void mix_groups(const SongPosition& pos, int i, MixBus& bus) {
    const SectionFlags f = pos.section_flags;
    if (f & GROUP_DRUMS) drum_group_step(pos, i, bus);
    if (f & GROUP_BASS) bass_group_step(pos, i, bus);
    if (f & GROUP_CHORDS) chord_group_step(pos, i, bus);
    if (f & GROUP_LEAD) lead_group_step(pos, i, bus);
    if (f & GROUP_PADS) pad_group_step(pos, i, bus);
    if (f & GROUP_TOMS) tom_group_step(pos, i, bus);
}

float fade_gain(float t) {
    float g = 1.0f;
    if (t < 0.3f) g = t * 3.3333333f;
    // 63.571426 is the track's end less 5 s.
    if (t > 63.571426f) g = (TRACK_SECONDS - t) * 0.2f;
    return g < 0.0f ? 0.0f : g;
}
