// A digest of each group's dry sum over the whole track, as pinned in
// tests/group_sums.digest (pinned_track.h): a guard per group whose table the
// plain transcription (reference_track.h) produced, not the code under test.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "group_steps.h"

// Per group of MIX_ORDER, a 64-bit digest of its dry sum frame by frame: each
// of a frame's left, right and send, as the bits of a float, is mixed into
// the digest by a step that is one-to-one for each value, so that any one
// changed value changes the result.
class GroupHashes {
public:
    // The next frame of the group MIX_ORDER[group_index].
    void add(std::size_t group_index, const MixBus& sum);
    // The table as tests/group_sums.digest holds it: a line a group, in the
    // order of the mix, "DIGEST  NAME", the digest in 16 hex digits.
    std::string table() const;

private:
    std::array<std::uint64_t, FRAME_GROUP_COUNT> digest_{};
};
