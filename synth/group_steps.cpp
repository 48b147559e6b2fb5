// Runs the groups of the table (voice_groups.h) on one frame, a float each,
// with what the song plays at the frame's position: each group's step by its
// name, and the mix of them.
#include "group_steps.h"

namespace {

template <SectionFlags FLAG>
void step_of(const SongPosition& pos, int i, MixBus& bus) {
    group_step<group_index<float, FrameBus>(FLAG)>(pos, i, bus);
}

}  // namespace

void drum_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_DRUMS>(pos, i, bus);
}

void bass_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_BASS>(pos, i, bus);
}

void chord_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_CHORDS>(pos, i, bus);
}

void lead_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_LEAD>(pos, i, bus);
}

void pad_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_PADS>(pos, i, bus);
}

void tom_group_step(const SongPosition& pos, int i, MixBus& bus) {
    step_of<GROUP_TOMS>(pos, i, bus);
}

void mix_groups(const SongPosition& pos, int i, MixBus& bus) {
    const SongNotes notes = song_notes(pos);
    mix_in_order<float, FrameBus>(pos.section_flags, notes,
                                  [&](auto k) { add_frame_group<k>(pos, i, notes, bus); });
}
