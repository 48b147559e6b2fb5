// Describes each voice group once, in the order of the mix: the bit that a
// section plays it by, its name, the clock its notes are timed on, when its
// notes play and how it adds its voices into a bus (voices.h). The table is
// a template over the lane type and the bus, like the formulas: the group
// steps (group_steps.cpp) use it on one frame, with L a float, and the block
// code of every vector level (blocks/mix_block.cpp) on a vector of frames;
// both through mix_in_order, so that the two add the same groups in the same
// order.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>

#include "section_flags.h"
#include "song_runs.h"
#include "voices.h"

// The clocks of the song (SongPosition) that a group's notes are timed on.
enum class GroupClock {
    step,            // step_time: since the sixteenth began
    eighth,          // eighth_time: since the eighth of the bar began
    pattern_eighth,  // pattern_eighth_time: since the eighth of the two-bar pattern began
    pair,            // pair_time: since the two-bar window began
};

inline namespace FLOAT_MATH_LANES_LEVEL {

template <typename L, typename Bus>
struct VoiceGroup {
    SectionFlags flag;
    const char* name;
    GroupClock clock;
    // False where the notes leave the group silent: a rest, a beat without a
    // stab, a sixteenth without a hit. Looked up once for a frame or a run.
    bool (*plays)(const SongNotes& notes);
    void (*add)(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus);
};

// VOICE_GROUPS lists the groups in the order they are added: floats do not
// add associatively, so the order is part of the sound.
template <typename L, typename Bus>
constexpr VoiceGroup<L, Bus> VOICE_GROUPS[] = {
    {GROUP_DRUMS, "drums", GroupClock::step, drums_play, add_drums<L, Bus>},
    {GROUP_BASS, "bass", GroupClock::pattern_eighth, bass_plays, add_bass<L, Bus>},
    {GROUP_CHORDS, "chords", GroupClock::eighth, chords_play, add_chords<L, Bus>},
    {GROUP_LEAD, "lead", GroupClock::pattern_eighth, lead_plays, add_lead<L, Bus>},
    {GROUP_PADS, "pads", GroupClock::pair, pads_play, add_pads<L, Bus>},
    {GROUP_TOMS, "toms", GroupClock::step, toms_play, add_toms<L, Bus>},
};

template <typename L, typename Bus>
constexpr std::size_t GROUP_COUNT = std::size(VOICE_GROUPS<L, Bus>);

// Returns the place in the table of the group of flag.
template <typename L, typename Bus>
constexpr std::size_t group_index(SectionFlags flag) {
    std::size_t k = 0;
    while (k < GROUP_COUNT<L, Bus> && VOICE_GROUPS<L, Bus>[k].flag != flag) ++k;
    return k;
}

// Adds group K's voices on the frames at into bus. The add function is taken
// from the table into a constant first: GCC calls a function read from a
// member of the table through the pointer, and a flattened block then keeps
// the formulas out of line.
template <typename L, typename Bus, std::size_t K>
[[gnu::always_inline]] inline void add_group(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    constexpr auto ADD = VOICE_GROUPS<L, Bus>[K].add;
    ADD(notes, at, bus);
}

// Calls add_one(k) when groups has group k's bit and the notes play it; k is
// the group's place in the table as a std::integral_constant.
template <typename L, typename Bus, std::size_t K, typename AddOne>
[[gnu::always_inline]] inline void add_if_playing(SectionFlags groups, const SongNotes& notes, const AddOne& add_one) {
    constexpr SectionFlags FLAG = VOICE_GROUPS<L, Bus>[K].flag;
    constexpr auto PLAYS = VOICE_GROUPS<L, Bus>[K].plays;
    if ((groups & FLAG) != 0 && PLAYS(notes)) add_one(std::integral_constant<std::size_t, K>());
}

// The mix of a frame or of a run of frames: add_one(k) for each group k of
// the table whose bit groups has and whose notes play, in the table's order.
template <typename L, typename Bus, typename AddOne>
[[gnu::always_inline]] inline void mix_in_order(SectionFlags groups, const SongNotes& notes, const AddOne& add_one) {
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        (add_if_playing<L, Bus, K>(groups, notes, add_one), ...);
    }(std::make_index_sequence<GROUP_COUNT<L, Bus>>());
}

}  // namespace FLOAT_MATH_LANES_LEVEL
