#include <gtest/gtest.h>

#include <cmath>

#include "master.h"
#include "ping_pong_delay.h"
#include "render.h"
#include "song_tables.h"
#include "voices.h"

// The grid's lengths come from the tempo alone; at 112 BPM they are the floats nearest 15/7, 15/112, 15/56 and
// 30/7 (and the chord stab's 0.55 of an eighth, the echo's dotted eighth in whole frames), the values the track
// was made with and that its independent transcription (tests/reference_track.cpp) writes out.
TEST(Tempo, TheGridDerivedFromTheTempoIsTheTrack) {
    EXPECT_EQ(BEATS_PER_MINUTE, 112);
    EXPECT_EQ(BAR_SECONDS, 2.142857f);
    EXPECT_EQ(STEP_SECONDS, 0.13392857f);
    EXPECT_EQ(EIGHTH_SECONDS, 0.26785713f);
    EXPECT_EQ(TWO_BAR_SECONDS, 4.285714f);
    EXPECT_EQ(CHORD_STAB_SECONDS, 0.14732143f);
    EXPECT_EQ(DELAY_REPEAT_FRAMES, 17718);
}

TEST(SongPosition, StartOfTheTrack) {
    const SongPosition p = song_position(0);
    EXPECT_EQ(p.t, 0.0f);
    EXPECT_EQ(p.bar, 0);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.step_time, 0.0f);
    EXPECT_EQ(p.eighth_in_bar, 0);
    EXPECT_EQ(p.pattern_eighth, 0);
    EXPECT_EQ(p.pair_time, 0.0f);
    EXPECT_EQ(p.chord_row, 0);
    EXPECT_EQ(p.section_flags, GROUP_BASS | GROUP_CHORDS | GROUP_PADS);
}

TEST(SongPosition, TimeRisesWithTheIndexAndKeepsToTheSampleGrid) {
    // The song time of every frame is its index over the rate, to the two roundings of a product of floats
    // (of the period and of the product): never drifting as a running sum would. The last frame lies one period
    // before the end of the 32 bars. The bits of each time are those of the independent transcription
    // (tests/reference_track.cpp), which Track.MatchesThePlainTranscriptionWhichGivesTheGroupTable holds the
    // render to.
    float previous = -1.0f;
    for (int i = 0; i < TRACK_FRAMES; ++i) {
        const float t = song_position(i).t;
        const double exact = i / double{SAMPLE_RATE};
        ASSERT_GT(t, previous) << i;
        ASSERT_LE(std::fabs(t - exact), exact * 0x1p-23) << i;
        previous = t;
    }
    EXPECT_LT(previous, TRACK_SECONDS);
    EXPECT_NEAR(TRACK_SECONDS - previous, SAMPLE_PERIOD, 1e-5f);
}

TEST(SongPosition, MidBarValues) {
    // 1.5 bars plus a little: bar 1, beat 3 (step 8), eighth 4, pattern eighth 12.
    const int i = static_cast<int>(1.5 * BAR_SECONDS * SAMPLE_RATE) + 100;
    const SongPosition p = song_position(i);
    EXPECT_EQ(p.bar, 1);
    EXPECT_EQ(p.step, 8);
    EXPECT_EQ(p.eighth_in_bar, 4);
    EXPECT_EQ(p.pattern_eighth, 12);
    EXPECT_NEAR(p.step_time, 100.0f / SAMPLE_RATE, 5e-5f);
    EXPECT_NEAR(p.eighth_time, 100.0f / SAMPLE_RATE, 5e-5f);
    EXPECT_NEAR(p.pattern_eighth_time, 100.0f / SAMPLE_RATE, 5e-5f);
    EXPECT_NEAR(p.pair_time, p.t, 1e-6f);
    EXPECT_EQ(p.chord_row, 1);
}

TEST(SongPosition, EveryFieldStaysInItsRangeOverTheWholeTrack) {
    int max_bar = 0;
    for (int i = 0; i < TRACK_FRAMES; ++i) {
        const SongPosition p = song_position(i);
        ASSERT_GE(p.bar, 0) << i;
        ASSERT_LE(p.bar, 31) << i;
        ASSERT_GE(p.step, 0) << i;
        ASSERT_LE(p.step, 15) << i;
        ASSERT_GE(p.step_time, 0.0f) << i;
        ASSERT_LE(p.step_time, STEP_SECONDS) << i;
        ASSERT_LE(p.eighth_in_bar, 7) << i;
        ASSERT_LE(p.pattern_eighth, 15) << i;
        ASSERT_LT(p.pattern_eighth_time, EIGHTH_SECONDS) << i;
        ASSERT_LT(p.pair_time, TWO_BAR_SECONDS) << i;
        max_bar = std::max(max_bar, p.bar);
    }
    // The bounds above would also pass for a clock stuck at bar 0; this shows that it reaches the
    // last bar.
    EXPECT_EQ(max_bar, 31);
}

TEST(StepMasks, NoStepOutsideTheBarPlays) {
    for (int step : {-1, 16, 17, 1000}) EXPECT_FALSE(step_plays(0xFFFF, step)) << step;
    // Masks read from the left: the highest of the 16 bits is step 0 and the lowest is step 15.
    EXPECT_TRUE(step_plays(0x8000, 0));
    EXPECT_TRUE(step_plays(0x0001, 15));
}

TEST(SectionTable, GroupsPlayInTheirBars) {
    // Bars where each group plays, as the arrangement has them.
    auto plays = [](int bar, SectionFlags group) {
        return (song_position(static_cast<int>((bar + 0.5) * BAR_SECONDS * SAMPLE_RATE)).section_flags & group) != 0;
    };
    for (int bar = 0; bar < 32; ++bar) {
        const bool drums = (bar >= 2 && bar <= 11) || (bar >= 14 && bar <= 27);
        const bool toms = (bar >= 4 && bar <= 11) || (bar >= 14 && bar <= 27);
        const bool lead = (bar >= 4 && bar <= 11) || (bar >= 16 && bar <= 27);
        EXPECT_EQ(plays(bar, GROUP_DRUMS), drums) << bar;
        EXPECT_EQ(plays(bar, GROUP_TOMS), toms) << bar;
        EXPECT_EQ(plays(bar, GROUP_LEAD), lead) << bar;
        EXPECT_TRUE(plays(bar, GROUP_BASS)) << bar;
        EXPECT_EQ(plays(bar, GROUP_CHORDS), bar < 30) << bar;
        EXPECT_TRUE(plays(bar, GROUP_PADS)) << bar;
    }
}

TEST(FadeGain, Boundaries) {
    EXPECT_EQ(fade_gain(0.0f), 0.0f);
    EXPECT_LT(fade_gain(std::nextafter(0.3f, 0.0f)), 1.0f);
    EXPECT_EQ(fade_gain(0.3f), 1.0f);
    EXPECT_EQ(fade_gain(30.0f), 1.0f);
    EXPECT_EQ(fade_gain(63.571426f), 1.0f);
    EXPECT_LT(fade_gain(std::nextafter(63.571426f, 100.0f)), 1.0f);
    // Halfway through the 5 s fade-out: 63.571426 + 2.5.
    EXPECT_NEAR(fade_gain(66.071426f), 0.5f, 1e-6f);
    EXPECT_EQ(fade_gain(68.571426f), 0.0f);
    EXPECT_EQ(fade_gain(70.0f), 0.0f);
    // The last frame is about 2.3e-5 s before the end, and that over 5 s gives 4.6e-6.
    EXPECT_NEAR(fade_gain(song_position(TRACK_FRAMES - 1).t), 4.6e-6f, 1e-6f);
}

TEST(SongFmod, MatchesFmodfOnEverySongTimeAndBeyond) {
    for (float period : {BAR_SECONDS, EIGHTH_SECONDS, TWO_BAR_SECONDS, STEP_SECONDS}) {
        for (int i = 0; i < TRACK_FRAMES + 50000; ++i) {
            const float t = static_cast<float>(i) * SAMPLE_PERIOD;
            // ASSERT stops at the first mismatch, where EXPECT could report millions.
            ASSERT_EQ(song_fmod(t, period), fmodf(t, period)) << "t " << t << " period " << period;
        }
        // Exact multiples and their neighbours, where a rounded quotient is one off.
        for (int k = 0; k < 300; ++k) {
            // The product is itself rounded and may lie on either side of the true multiple, so
            // both neighbours are tried too. For k = 0 the lower neighbour is 0 itself, so no
            // negative time is tested.
            const float m = static_cast<float>(k) * period;
            for (float x : {m, std::nextafter(m, 0.0f), std::nextafter(m, 1e9f)}) {
                ASSERT_EQ(song_fmod(x, period), fmodf(x, period)) << "x " << x << " period " << period;
            }
        }
    }
}
