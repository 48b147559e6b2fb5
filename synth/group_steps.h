// The voice groups on one frame: the table of voice_groups.h with a float for
// the lane type, each group with its step, in the order of the mix.
#pragma once

#include <array>
#include <cstddef>

#include "mix_bus.h"
#include "section_flags.h"
#include "voice_groups.h"

constexpr std::size_t FRAME_GROUP_COUNT = GROUP_COUNT<float, FrameBus>;

struct MixGroup {
    SectionFlags group;
    GroupStep step;
    const char* name;
};

// MIX_ORDER holds the table's groups in its order, each with its step: its
// voices on a frame where its notes play, whatever the section calls for.
extern const std::array<MixGroup, FRAME_GROUP_COUNT> MIX_ORDER;
