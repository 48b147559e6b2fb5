// Runs the groups of voices.h on one frame, a float each, with what the song
// plays at the frame's position.
#include "mix_bus.h"
#include "song_runs.h"
#include "voices.h"

void drum_group_step(const SongPosition& pos, int i, MixBus& bus) {
    add_drums(song_notes(pos), pos.step_time, i, FrameBus{bus});
}

void bass_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    add_bass(song_notes(pos), pos.pattern_eighth_time, FrameBus{bus});
}

void chord_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    add_chords(song_notes(pos), pos.eighth_time, FrameBus{bus});
}

void lead_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    add_lead(song_notes(pos), pos.pattern_eighth_time, pos.t, FrameBus{bus});
}

void pad_group_step(const SongPosition& pos, int /*i*/, MixBus& bus) {
    add_pads(song_notes(pos), pos.pair_time, FrameBus{bus});
}

void tom_group_step(const SongPosition& pos, int i, MixBus& bus) {
    add_toms(song_notes(pos), pos.step_time, i, FrameBus{bus});
}
