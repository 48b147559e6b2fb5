// Each group's sound, guarded by the pinned hash of its dry sum over the
// track: a fault in one group's voices, notes or pan shows here by name,
// where the whole-track hash can only say that something changed. That the
// plain transcription gives the same table is checked beside the whole
// track (render_test.cpp), in the transcription's one pass.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "group_sums.h"
#include "pinned_track.h"
#include "song_clock.h"
#include "track_length.h"

TEST(GroupSums, EachGroupMatchesThePinnedTable) {
    const std::string pinned = pinned_group_sums_table();
    ASSERT_FALSE(pinned.empty()) << pinned_group_sums_file() << " is missing or empty";
    // The synth's group steps where the section plays them, a group a thread.
    GroupHashes hashes;
    std::vector<std::thread> threads;
    for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) {
        threads.emplace_back([&hashes, g] {
            for (int i = 0; i < TRACK_FRAMES; ++i) {
                const SongPosition pos = song_position(i);
                MixBus bus{};
                if (pos.section_flags & MIX_ORDER[g].group) MIX_ORDER[g].step(pos, i, bus);
                hashes.add(g, bus);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(hashes.table(), pinned) << "the lines that differ are the groups whose sound changed; when the sound "
                                         "is changed on purpose, regenerate the table from the plain transcription:\n"
                                         "  build/tests/print_group_sums > tests/group_sums.digest";
}
