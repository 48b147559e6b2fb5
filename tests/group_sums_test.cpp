// Each group's sound, guarded by the pinned hash of its dry sum over the
// track: a fault in one group's voices, notes or pan shows here by name,
// where the whole-track hash can only say that something changed.
#include <gtest/gtest.h>

#include "group_sums.h"
#include "reference_track.h"
#include "song_clock.h"

namespace {

// The synth's group steps, where the section plays the group.
void synth_group_sums(unsigned group, int first_frame, std::span<MixBus> out) {
    GroupStep step = nullptr;
    for (const MixGroup& g : MIX_ORDER) {
        if (g.group == group) step = g.step;
    }
    for (std::size_t k = 0; k < out.size(); ++k) {
        const int i = first_frame + static_cast<int>(k);
        const SongPosition pos = song_position(i);
        MixBus bus{};
        if (pos.section_flags & group) step(pos, i, bus);
        out[k] = bus;
    }
}

constexpr const char* REGENERATE =
    "\nWhen the sound is changed on purpose, regenerate the table from the plain transcription:"
    "\n  build/tests/print_group_sums > tests/group_sums.sha256";

}  // namespace

TEST(GroupSums, EachGroupMatchesThePinnedTable) {
    const std::string pinned = pinned_group_sums_table();
    ASSERT_FALSE(pinned.empty()) << pinned_group_sums_file() << " is missing or empty";
    EXPECT_EQ(group_sums_table(synth_group_sums), pinned)
        << "the lines that differ are the groups whose sound changed" << REGENERATE;
}

// The table's independent source: the transcription, over the oracle's
// functions, gives the same hashes.
TEST(GroupSums, ThePlainTranscriptionGivesTheTable) {
    EXPECT_EQ(group_sums_table(reference_group_sums), pinned_group_sums_table())
        << "the table is not the transcription's" << REGENERATE;
}
