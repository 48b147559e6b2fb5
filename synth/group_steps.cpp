// Runs the groups of the table (voice_groups.h) on one frame, a float each,
// with what the song plays at the frame's position: each group's step, by
// its name and in MIX_ORDER, and the mix of them.
#include "group_steps.h"

#include <utility>

#include "song_clock.h"
#include "song_tables.h"

namespace {

// Returns the time at p on clock.
constexpr float clock_time(const SongPosition& p, GroupClock clock) {
    switch (clock) {
        case GroupClock::step: return p.step_time;
        case GroupClock::eighth: return p.eighth_time;
        case GroupClock::pattern_eighth: return p.pattern_eighth_time;
        case GroupClock::pair: return p.pair_time;
    }
    return p.t;
}

// Adds group K of the table on frame i at p, whose notes are notes.
template <std::size_t K>
[[gnu::always_inline]] inline void add_frame_group(const SongPosition& p, int i, const SongNotes& notes, MixBus& bus) {
    constexpr GroupClock CLOCK = VOICE_GROUPS<float, FrameBus>[K].clock;
    add_group<float, FrameBus, K>(notes, {clock_time(p, CLOCK), i, p.t}, FrameBus{bus});
}

// Group K's step, flattened as the block code is (blocks/mix_block.cpp).
template <std::size_t K>
[[gnu::flatten]] void group_step(const SongPosition& p, int i, MixBus& bus) {
    const SongNotes notes = song_notes(p);
    add_if_playing<float, FrameBus, K>(VOICE_GROUPS<float, FrameBus>[K].flag, notes,
                                       [&](auto) { add_frame_group<K>(p, i, notes, bus); });
}

template <SectionFlags FLAG>
void step_of(const SongPosition& pos, int i, MixBus& bus) {
    group_step<group_index<float, FrameBus>(FLAG)>(pos, i, bus);
}

}  // namespace

constinit const std::array<MixGroup, FRAME_GROUP_COUNT> MIX_ORDER = []<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<MixGroup, FRAME_GROUP_COUNT>{
        {{VOICE_GROUPS<float, FrameBus>[K].flag, group_step<K>, VOICE_GROUPS<float, FrameBus>[K].name}...}};
}(std::make_index_sequence<FRAME_GROUP_COUNT>());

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
