#include <gtest/gtest.h>

#include <cmath>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

TEST(Lead, PatternOrderOverTheBarsItPlays) {
    // A (bars 4-7), B (8-11), C (12-13), B (14-15), C (16-19), D (20-23), A
    // (24-27), and D where it does not play.
    struct Entry {
        int bar;
        int pattern;
    };
    for (const Entry e : {Entry{4, LEAD_A}, Entry{7, LEAD_A}, Entry{8, LEAD_B}, Entry{12, LEAD_C}, Entry{14, LEAD_B},
                          Entry{16, LEAD_C}, Entry{20, LEAD_D}, Entry{24, LEAD_A}, Entry{27, LEAD_A}, Entry{31, LEAD_D}}) {
        EXPECT_EQ(lead_pattern_for_bar(e.bar), e.pattern) << "bar " << e.bar;
    }
    // In the mix: the second eighth tells C (74) from A (0, a rest).
    EXPECT_FALSE(is_silent(run_step(lead_group_step, sample_in_eighth(16, 1, 0.05))));
    EXPECT_TRUE(is_silent(run_step(lead_group_step, sample_in_eighth(24, 1, 0.05))));
}

TEST(Lead, SilentOnRestsAndOutsideItsBars) {
    for (int k = 0; k < 300; ++k) {
        const int i = sample_in_eighth(8, 1, 0.001 + k * 0.0008);  // pattern B rests on its second eighth
        ASSERT_TRUE(is_silent(run_step(lead_group_step, i)));
    }
    for (int bar = 0; bar < 32; ++bar) {
        const bool plays = (bar >= 4 && bar <= 11) || (bar >= 16 && bar <= 27);
        for (int k = 0; k < 400; ++k) {
            const int i = sample_at(bar * double{BAR_SECONDS} + 0.001) + k * 233;
            const SongPosition pos = song_position(i);
            MixBus all{};
            mix_groups(pos, i, all);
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
    for (const Pan p : {Pan{10.0, 0.38f, 0.38f}, Pan{10.625, 0.26f, 0.5f}, Pan{11.875, 0.5f, 0.26f}}) {
        const int i = sample_at(p.t);
        const SongPosition pos = song_position(i);
        const int n = LEAD_PATTERNS[static_cast<std::size_t>(lead_pattern_for_bar(pos.bar))]
                                   [static_cast<std::size_t>(pos.pattern_eighth)];
        ASSERT_GT(n, 0) << p.t;
        const float v = lead_voice(pos.pattern_eighth_time, note_to_hz(n));
        const MixBus b = run_step(lead_group_step, i);
        EXPECT_NEAR(b.left, p.left * v, 2e-4f * std::fabs(v)) << p.t;
        EXPECT_NEAR(b.right, p.right * v, 2e-4f * std::fabs(v)) << p.t;
    }
}

TEST(Pads, EveryWindowStartsFromSilenceAndSoundsThroughout) {
    for (int window = 0; window < 16; ++window) {
        const int start = sample_at(window * double{TWO_BAR_SECONDS}) + 1;
        const SongPosition pos = song_position(start);
        if (pos.pair_time < 1e-4f) {
            EXPECT_LT(std::fabs(run_step(pad_group_step, start).left), 1e-5f) << window;
        }
        for (double u : {0.3, 1.0, 2.5, 3.7}) {
            EXPECT_FALSE(is_silent(run_step(pad_group_step, sample_at(window * double{TWO_BAR_SECONDS} + u)))) << window << " " << u;
        }
    }
    EXPECT_EQ(pad_gain(0.0f), 0.0f);
    EXPECT_NEAR(pad_gain(TWO_BAR_SECONDS), 0.0f, 1e-5f);
}
