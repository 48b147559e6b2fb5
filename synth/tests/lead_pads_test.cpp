#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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

namespace {

// How far right the lead sits on frame i, (right - left) / (right + left):
// from -1 (all left) to +1 (all right), whatever the note's level; nullopt
// on a rest.
std::optional<double> lead_balance(int i) {
    const MixBus b = run_step(lead_group_step, i);
    const double sum = double{b.right} + double{b.left};
    if (std::fabs(sum) < 1e-6) return std::nullopt;
    return (double{b.right} - double{b.left}) / sum;
}

}  // namespace

TEST(Lead, PanSweepsFromCentreToEachSideAndBack) {
    // The lead swings 0.12 either way of 0.38 on each side, 0.4 times a
    // second over the song's time: centred where 0.4 t is a multiple of one
    // half (10 s), 0.5 against 0.26 to the right a quarter of a sweep later
    // (10.625 s) and as far left three quarters later (11.875 s), all on
    // notes of bars 4 and 5.
    const double widest = (0.5 - 0.26) / (0.5 + 0.26);
    struct Pan {
        double t;
        double balance;
    };
    for (const Pan p : {Pan{10.0, 0.0}, Pan{10.625, widest}, Pan{11.875, -widest}}) {
        const std::optional<double> balance = lead_balance(sample_at(p.t));
        ASSERT_TRUE(balance.has_value()) << p.t << " s";
        EXPECT_NEAR(*balance, p.balance, 1e-4) << p.t << " s";
    }
    // Half a sweep (1.25 s) later the lead is as far the other way, a whole
    // sweep (2.5 s) later where it was, whichever notes sound then: frames
    // of bars 4 to 10, in the lead's first run, where none of the three is a
    // rest.
    const int half_sweep = SAMPLE_RATE * 5 / 4;
    const int sweep = SAMPLE_RATE * 5 / 2;
    int compared = 0;
    for (int k = 0; k < 80; ++k) {
        const int i = sample_at(9.0 + k * 0.15);
        const std::optional<double> at = lead_balance(i);
        const std::optional<double> half = lead_balance(i + half_sweep);
        const std::optional<double> whole = lead_balance(i + sweep);
        if (!at || !half || !whole) continue;
        EXPECT_NEAR(*half, -*at, 1e-4) << "frame " << i;
        EXPECT_NEAR(*whole, *at, 1e-4) << "frame " << i;
        ++compared;
    }
    EXPECT_GE(compared, 40);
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
