// The pinned hash of each group's dry sum over the whole track, in
// tests/group_sums.sha256: a guard per group that the plain transcription
// (reference_track.h) produced, not the code under test.
#pragma once

#include <span>
#include <string>

#include "mix_bus.h"

// Fills out with one group's dry sum at frames first_frame onwards.
using GroupSums = void (*)(unsigned group, int first_frame, std::span<MixBus> out);

// The table as tests/group_sums.sha256 holds it: a line a group of MIX_ORDER,
// in its order, "SHA256  NAME", the hash over the whole track of each frame's
// left, right and send as the bytes of three floats. The groups are computed
// at once, one thread each.
std::string group_sums_table(GroupSums sums);

// The committed table, and where it lives.
std::string pinned_group_sums_table();
const char* pinned_group_sums_file();
