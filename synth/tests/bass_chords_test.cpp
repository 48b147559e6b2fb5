#include <gtest/gtest.h>

#include <cmath>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

TEST(Bass, RestsAddExactlyNothing) {
    // Row 0 rests on pattern eighths 1 and 6, row 1 on 1, 5 and 15.
    struct Rest {
        int bar;
        int eighth;
    };
    // Bar 17 is the second of its pair, so its eighth 7 is pattern eighth 8 + 7 = 15. The longest
    // offset, 0.25 s, still lies within the 0.268 s eighth.
    for (const Rest r : {Rest{0, 1}, Rest{0, 6}, Rest{16, 1}, Rest{16, 5}, Rest{17, 7}}) {
        for (double offset : {0.001, 0.1, 0.25}) {
            EXPECT_TRUE(is_silent(run_step(bass_group_step, sample_in_eighth(r.bar, r.eighth, offset))))
                << "bar " << r.bar << " eighth " << r.eighth;
        }
    }
}

TEST(Bass, CentredAndDry) {
    // The last index, 1000 + 499 * 5987 = 2988513, is about 67.8 s in, so the stride reaches bar
    // 31.
    for (int k = 0; k < 500; ++k) {
        const MixBus b = run_step(bass_group_step, 1000 + k * 5987);
        ASSERT_EQ(b.left, b.right);
        ASSERT_EQ(b.send, 0.0f);
    }
}

TEST(Bass, RowChangesAtBar16) {
    // Pattern eighth 4 holds 48 in row 0 and 53 in row 1.
    const int before = sample_in_eighth(14, 4, 0.05);
    const int after = sample_in_eighth(16, 4, 0.05);
    // The exact comparison needs the clock's own time, because sample_at cuts the position down to
    // a whole sample.
    const float o = song_position(before).pattern_eighth_time;
    EXPECT_EQ(run_step(bass_group_step, before).left, bass_voice(o, note_to_hz(48)));
    EXPECT_EQ(run_step(bass_group_step, after).left, bass_voice(song_position(after).pattern_eighth_time, note_to_hz(53)));
    // Bar 15's last eighth is 48 in row 0; bar 17's is a rest in row 1.
    EXPECT_FALSE(is_silent(run_step(bass_group_step, sample_in_eighth(15, 7, 0.05))));
    EXPECT_TRUE(is_silent(run_step(bass_group_step, sample_in_eighth(17, 7, 0.05))));
}

TEST(Bass, EveryEighthRetriggersAndEndsSilent) {
    const float hz = note_to_hz(48);
    EXPECT_EQ(bass_voice(0.0f, hz), 0.0f);
    EXPECT_NE(bass_voice(0.05f, hz), 0.0f);
    EXPECT_NEAR(bass_voice(EIGHTH_SECONDS - 1e-5f, hz), 0.0f, 1e-3f);
}

TEST(Chords, NothingOnTheBeats) {
    for (int bar : {0, 5, 29}) {
        for (int eighth : {0, 2, 4, 6}) {
            for (double offset : {0.0005, 0.05, 0.2}) {
                EXPECT_TRUE(is_silent(run_step(chord_group_step, sample_in_eighth(bar, eighth, offset))))
                    << bar << " " << eighth;
            }
        }
    }
}

TEST(Chords, EachStabStartsFromSilenceAndEndsAtItsLength) {
    const float hz = note_to_hz(60);
    const auto stab = [hz](float t) { return chord_voice(t, hz, chord_stab_gain(t)); };
    EXPECT_EQ(stab(0.0f), 0.0f);
    EXPECT_NE(stab(0.01f), 0.0f);
    EXPECT_NE(stab(0.14f), 0.0f);
    for (float t = CHORD_STAB_SECONDS; t < EIGHTH_SECONDS; t += 0.001f) {
        ASSERT_EQ(chord_stab_gain(t), 0.0f) << t;
    }
    // In the mix: the off-beat eighth of bar 3 is silent after the stab.
    EXPECT_FALSE(is_silent(run_step(chord_group_step, sample_in_eighth(3, 3, 0.05))));
    EXPECT_TRUE(is_silent(run_step(chord_group_step, sample_in_eighth(3, 3, 0.2))));
}

TEST(Chords, LeanRightByOnePanAndFeedTheEcho) {
    // Where the stab sits between the speakers, (right - left) / (right + left): one place right of the centre,
    // on both channels in phase, for every note of every chord at every point of the stab. A note panned apart
    // from the others would move it as the notes' levels change.
    const float first = [] {
        const MixBus b = run_step(chord_group_step, sample_in_eighth(0, 1, 0.03));
        return (b.right - b.left) / (b.right + b.left);
    }();
    EXPECT_GT(first, 0.0f);
    EXPECT_LT(first, 1.0f);
    for (int bar = 0; bar < 5; ++bar) {
        for (double offset : {0.003, 0.03, 0.08, 0.13}) {
            const MixBus b = run_step(chord_group_step, sample_in_eighth(bar, 1, offset));
            ASSERT_NE(b.left, 0.0f) << bar << " " << offset;
            EXPECT_NEAR((b.right - b.left) / (b.right + b.left), first, 1e-5f) << bar << " " << offset;
            EXPECT_NE(b.send, 0.0f) << bar << " " << offset;
        }
    }
}
