// Positions and buses for testing group steps one sample at a time.
#pragma once

#include "group_steps.h"

// The sample index at seconds into the track.
inline int sample_at(double seconds) {
    return static_cast<int>(seconds * SAMPLE_RATE);
}

// The sample index a little after the start of a sixteenth of a bar.
inline int sample_in_step(int bar, int step, double offset_seconds) {
    return sample_at(bar * double{BAR_SECONDS} + step * double{STEP_SECONDS} + offset_seconds);
}

// The sample index a little after the start of an eighth of a bar.
inline int sample_in_eighth(int bar, int eighth, double offset_seconds) {
    return sample_at(bar * double{BAR_SECONDS} + eighth * double{EIGHTH_SECONDS} + offset_seconds);
}

inline MixBus run_step(GroupStep step, int i) {
    MixBus bus{};
    step(song_position(i), i, bus);
    return bus;
}

inline bool is_silent(const MixBus& bus) {
    return bus.left == 0.0f && bus.right == 0.0f && bus.send == 0.0f;
}

// The groups whose bits are in groups, added in the order of the mix, whatever
// the section calls for.
inline MixBus mix_of(const SongPosition& pos, int i, unsigned groups) {
    MixBus bus{};
    for (const MixGroup& g : MIX_ORDER) {
        if (groups & g.group) g.step(pos, i, bus);
    }
    return bus;
}
