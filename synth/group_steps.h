// The voice groups on one frame: the table of voice_groups.h with a float for
// the lane type, each group's step and the order of the mix.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "mix_bus.h"
#include "song_clock.h"
#include "song_runs.h"
#include "voice_groups.h"

constexpr std::size_t FRAME_GROUP_COUNT = GROUP_COUNT<float, FrameBus>;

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
inline void add_frame_group(const SongPosition& p, int i, const SongNotes& notes, MixBus& bus) {
    constexpr GroupClock CLOCK = VOICE_GROUPS<float, FrameBus>[K].clock;
    add_group<float, FrameBus, K>(notes, {clock_time(p, CLOCK), i, p.t}, FrameBus{bus});
}

// Group K's step: its voices on frame i where its notes play there, whatever
// the section calls for.
template <std::size_t K>
void group_step(const SongPosition& p, int i, MixBus& bus) {
    const SongNotes notes = song_notes(p);
    add_if_playing<float, FrameBus, K>(VOICE_GROUPS<float, FrameBus>[K].flag, notes,
                                       [&](auto) { add_frame_group<K>(p, i, notes, bus); });
}

struct MixGroup {
    SectionFlags group;
    GroupStep step;
    const char* name;
};

// MIX_ORDER holds the table's groups in its order, each with its step.
constexpr std::array<MixGroup, FRAME_GROUP_COUNT> MIX_ORDER = []<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<MixGroup, FRAME_GROUP_COUNT>{
        {{VOICE_GROUPS<float, FrameBus>[K].flag, group_step<K>, VOICE_GROUPS<float, FrameBus>[K].name}...}};
}(std::make_index_sequence<FRAME_GROUP_COUNT>());
