/*
 * Checks the lead and pad group steps at chosen moments of the song against values worked out here
 * from the voice functions. Each check turns a bar or a time into a sample index, derives the song
 * position from it and compares the step's bus with the expected note, pan or send. Where the
 * comparison is exact, the expected arithmetic has to round just as the step's does.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

TEST(Lead, PatternOrderOverTheBarsItPlays) {
    // A (bars 4-7), B (8-11), C (16-19), D (20-23), A (24-27): the first note
    // of each pattern on the first eighth of its bar.
    struct Entry {
        int bar;
        int note;
    };
    for (const Entry e : {Entry{4, 72}, Entry{8, 79}, Entry{16, 72}, Entry{20, 84}, Entry{24, 72}}) {
        const int i = sample_in_eighth(e.bar, 0, 0.05);
        const SongPosition pos = song_position(i);
        const float v = lead_voice(pos.pattern_eighth_time, e.note, EIGHTH_SECONDS);
        EXPECT_EQ(run_step(lead_group_step, i).send, v * 0.35f) << "bar " << e.bar;
    }
    // The second eighth tells C (74) from A (0, a rest).
    EXPECT_FALSE(is_silent(run_step(lead_group_step, sample_in_eighth(16, 1, 0.05))));
    EXPECT_TRUE(is_silent(run_step(lead_group_step, sample_in_eighth(24, 1, 0.05))));
    // Bars 12, 14 and 31 lie outside those the lead plays, so the choice of pattern is checked
    // directly.
    EXPECT_EQ(lead_pattern_for_bar(12), LEAD_C);
    EXPECT_EQ(lead_pattern_for_bar(14), LEAD_B);
    EXPECT_EQ(lead_pattern_for_bar(31), LEAD_D);
}

TEST(Lead, SilentOnRestsAndOutsideItsBars) {
    for (int k = 0; k < 300; ++k) {
        // The last offset is 0.001 + 299 x 0.0008 = 0.2402 s, still inside an eighth of 0.2679 s.
        const int i = sample_in_eighth(8, 1, 0.001 + k * 0.0008);  // pattern B rests on its second eighth
        ASSERT_TRUE(is_silent(run_step(lead_group_step, i)));
    }
    for (int bar = 0; bar < 32; ++bar) {
        const bool plays = (bar >= 4 && bar <= 11) || (bar >= 16 && bar <= 27);
        for (int k = 0; k < 400; ++k) {
            // 400 points 233 samples apart span 92967 samples, close to the 94500 of a bar at
            // 44100 Hz, so nearly the whole bar is probed.
            const int i = sample_at(bar * 2.142857 + 0.001) + k * 233;
            const SongPosition pos = song_position(i);
            MixBus all{};
            mix_groups(pos, i, all);
            // The lead's bit is cleared, then set again only for bars expected to play it, so a
            // wrong section flag shows as a difference wherever the lead sounds.
            const unsigned groups = (pos.section_flags & ~unsigned{GROUP_LEAD}) | (plays ? GROUP_LEAD : 0u);
            const MixBus others = mix_of(pos, i, groups);
            ASSERT_EQ(all.left, others.left) << "bar " << bar;
            ASSERT_EQ(all.send, others.send) << "bar " << bar;
        }
    }
}

TEST(Lead, PanSweep) {
    // sin(t x 2 pi x 0.4) is 0 at t = 0 and 1.25 s, +1 at 0.625 s, -1 at 1.875 s
    // (and whole 2.5 s periods later); bar 4 starts at 8.571428 s.
    struct Pan {
        double t;
        float left;
        float right;
    };
    // The gains are 0.38 minus and plus 0.12 x sine: at 10.625 s, four periods and 0.625 s, left
    // is 0.26 and right 0.5.
    for (const Pan p : {Pan{10.0, 0.38f, 0.38f}, Pan{10.625, 0.26f, 0.5f}, Pan{11.875, 0.5f, 0.26f}}) {
        const int i = sample_at(p.t);
        const SongPosition pos = song_position(i);
        const int n = LEAD_PATTERNS[static_cast<std::size_t>(lead_pattern_for_bar(pos.bar))]
                                   [static_cast<std::size_t>(pos.pattern_eighth)];
        ASSERT_GT(n, 0) << p.t;
        const float v = lead_voice(pos.pattern_eighth_time, n, EIGHTH_SECONDS);
        const MixBus b = run_step(lead_group_step, i);
        EXPECT_NEAR(b.left, p.left * v, 2e-4f * std::fabs(v)) << p.t;
        EXPECT_NEAR(b.right, p.right * v, 2e-4f * std::fabs(v)) << p.t;
    }
}

TEST(Pads, EveryWindowStartsFromSilenceAndSoundsThroughout) {
    for (int window = 0; window < 16; ++window) {
        const int start = sample_at(window * 4.285714) + 1;
        const SongPosition pos = song_position(start);
        if (pos.pair_time < 1e-4f) {
            EXPECT_LT(std::fabs(run_step(pad_group_step, start).left), 1e-5f) << window;
        }
        for (double u : {0.3, 1.0, 2.5, 3.7}) {
            EXPECT_FALSE(is_silent(run_step(pad_group_step, sample_at(window * 4.285714 + u)))) << window << " " << u;
        }
    }
    EXPECT_EQ(pad_voice(0.0f, 48, TWO_BAR_SECONDS), 0.0f);
    EXPECT_NEAR(pad_voice(TWO_BAR_SECONDS, 48, TWO_BAR_SECONDS), 0.0f, 1e-6f);
}

TEST(Pads, OddBarsChangeTheChordWithoutRestartingTheEnvelope) {
    // In bar 1 the pad plays row 1 (41, 45, 48), 2.142857 s into its window.
    const int i = sample_in_eighth(1, 2, 0.01);
    const SongPosition pos = song_position(i);
    EXPECT_NEAR(pos.pair_time, 2.142857f + 0.5357143f + 0.01f, 1e-4f);
    const int notes[3] = {41, 45, 48};
    const float weights[3] = {0.5f, 0.38f, 0.38f};
    float left = 0.0f, right = 0.0f;
    for (int j = 0; j < 3; ++j) {
        // Weight first, then pan, added note by note from zero: another order could round
        // differently and fail the exact comparison.
        const float v = pad_voice(pos.pair_time, notes[j], 4.285714f) * weights[j];
        right += v * 1.05f;
        left += v * 0.95f;
    }
    const MixBus b = run_step(pad_group_step, i);
    EXPECT_EQ(b.left, left);
    EXPECT_EQ(b.right, right);
    EXPECT_EQ(b.send, 0.0f);
}
