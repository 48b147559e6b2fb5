#include <gtest/gtest.h>

#include <cmath>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

namespace {

struct Voice {
    const char* name;
    float (*fn)(float, int);
    float gate;
};

float kick_at(float l, int) { return kick_voice(l); }
float low_tom_at(float l, int i) { return tom_voice(l, i, LOW_TOM_HZ); }

const Voice VOICES[] = {
    {"kick", kick_at, 0.45f},
    {"rim", rim_voice<float>, 0.05f},
    {"snare", snare_voice<float>, 0.18f},
    {"closed hat", closed_hat_voice<float>, 0.025f},
    {"open hat", open_hat_voice<float>, 0.1f},
    {"shaker", shaker_voice<float>, 0.04f},
    {"tom", low_tom_at, 0.15f},
};

}  // namespace

TEST(DrumVoices, SoundAtTheGateAndAreSilentAfterIt) {
    const int i = 12345;  // nonzero noise on every stream
    for (const Voice& v : VOICES) {
        EXPECT_NE(v.fn(v.gate, i), 0.0f) << v.name;
        EXPECT_EQ(v.fn(std::nextafter(v.gate, 1.0f), i), 0.0f) << v.name;
        EXPECT_EQ(v.fn(0.2f + v.gate, i), 0.0f) << v.name;
    }
}

TEST(DrumBus, HatsLeanRightAndOnlyTheRimFeedsTheEcho) {
    // Step 3: the shaker alone, 0.85 left and 1.15 right.
    const int shaker_only = sample_in_step(2, 3, 0.001);
    const MixBus s = run_step(drum_group_step, shaker_only);
    ASSERT_NE(s.left, 0.0f);
    EXPECT_FLOAT_EQ(s.right / s.left, 1.15f / 0.85f);
    EXPECT_EQ(s.send, 0.0f);

    // Step 0 after the hats' gates: the kick alone, centred, dry.
    const int kick_only = sample_in_step(2, 0, 0.06);
    const MixBus k = run_step(drum_group_step, kick_only);
    EXPECT_NE(k.left, 0.0f);
    EXPECT_EQ(k.left, k.right);
    EXPECT_EQ(k.send, 0.0f);

    // Step 12 after the hat's gate: the snare alone, centred.
    const MixBus sn = run_step(drum_group_step, sample_in_step(2, 12, 0.05));
    EXPECT_NE(sn.left, 0.0f);
    EXPECT_EQ(sn.left, sn.right);
    EXPECT_EQ(sn.send, 0.0f);

    // Step 8: the rim feeds the echo while it sounds; after its 0.05 s gate
    // the kick, the hat and the shaker still sound, and the send is dry.
    EXPECT_NE(run_step(drum_group_step, sample_in_step(2, 8, 0.002)).send, 0.0f);
    const MixBus after_rim = run_step(drum_group_step, sample_in_step(2, 8, 0.06));
    EXPECT_NE(after_rim.left, 0.0f);
    EXPECT_EQ(after_rim.send, 0.0f);
}

TEST(TrackRhythm, DrumsAndTomsOnlyWhereTheSectionCallsForThem) {
    // Over every sample of bars that lack a group, the group adds nothing to
    // the mix: the mix equals the sum of the other groups alone.
    // Bars 2 and 3 have drums but no toms.
    for (int bar : {0, 1, 2, 3, 12, 13, 28, 29, 30, 31}) {
        for (int k = 0; k < 2000; ++k) {
            const int i = sample_at(bar * double{BAR_SECONDS} + 0.001) + k * 47;
            const SongPosition pos = song_position(i);
            MixBus all{};
            mix_groups(pos, i, all);
            const unsigned others = pos.section_flags & ~unsigned{GROUP_DRUMS | GROUP_TOMS};
            const MixBus without = mix_of(pos, i, bar == 2 || bar == 3 ? others | GROUP_DRUMS : others);
            ASSERT_EQ(all.left, without.left) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.right, without.right) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.send, without.send) << "bar " << bar << " sample " << i;
        }
    }
}
