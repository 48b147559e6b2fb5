#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "block_bus.h"
#include "primitives.h"
#include "song_clock.h"
#include "song_runs.h"
#include "song_tables.h"

namespace {

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float remainder_in(const RemainderBase& start, float t) {
    return (t - start.hi) - start.lo;
}

// Checks every frame of the runs that cover [first, end) against
// song_position and the C library's fmodf; false after the first failure.
bool runs_match_the_clock(int first, int end) {
    int f = first;
    while (f < end) {
        const SongRun run = song_run(f, end);
        EXPECT_EQ(run.first_frame, f);
        EXPECT_GT(run.end_frame, f);
        EXPECT_LE(run.end_frame, end);
        if (run.end_frame <= f || run.end_frame > end) return false;
        for (int i = f; i < run.end_frame; ++i) {
            const SongPosition p = song_position(i);
            const float t = static_cast<float>(i) * SAMPLE_PERIOD;
            const float bar_time = remainder_in(run.bar_start, t);
            const float q = bar_time / STEP_SECONDS;
            const float e = bar_time / EIGHTH_SECONDS;
            const bool same = run.bar == p.bar && run.step == p.step && run.eighth_in_bar == p.eighth_in_bar &&
                              run.pattern_eighth == p.pattern_eighth && run.chord_row == p.chord_row &&
                              run.section_flags == p.section_flags && same_bits(bar_time, fmodf(t, BAR_SECONDS)) &&
                              same_bits((q - static_cast<float>(run.step)) * STEP_SECONDS, p.step_time) &&
                              same_bits((e - static_cast<float>(run.eighth_in_bar)) * EIGHTH_SECONDS, p.eighth_time) &&
                              same_bits(remainder_in(run.pattern_eighth_start, t), fmodf(t, EIGHTH_SECONDS)) &&
                              same_bits(remainder_in(run.pair_start, t), fmodf(t, TWO_BAR_SECONDS));
            EXPECT_TRUE(same) << "frame " << i << " in the run [" << run.first_frame << ", " << run.end_frame << ")";
            if (!same) return false;
        }
        f = run.end_frame;
    }
    return true;
}

}  // namespace

// The domain is the track's frames, so checking every one is the proof that
// the runs' two float subtractions give fmodf's bits.
TEST(SongRuns, EveryFrameOfEveryBlockHasTheClocksBits) {
    for (int first = 0; first < TRACK_FRAMES; first += BLOCK_FRAMES) {
        ASSERT_TRUE(runs_match_the_clock(first, std::min(TRACK_FRAMES, first + BLOCK_FRAMES))) << "block at " << first;
    }
}

TEST(SongRuns, AnyStretchOfFramesSplitsTheSame) {
    // Around the first eighth that starts on a sample (the second beat, frame
    // 23625, where the rounded quotient shows the next eighth while fmodf
    // still gives the end of the last), at bar and section changes, single
    // frames and the end.
    struct Stretch {
        int first;
        int end;
    };
    const Stretch stretches[] = {{23620, 23630}, {23625, 23626}, {23624, 23626}, {94490, 94510},
                                 {188990, 189010}, {0, 1}, {12345, 12346}, {TRACK_FRAMES - 1, TRACK_FRAMES},
                                 {TRACK_FRAMES - 30000, TRACK_FRAMES}, {1000, 200000}};
    for (const Stretch& s : stretches) {
        EXPECT_TRUE(runs_match_the_clock(s.first, s.end)) << "[" << s.first << ", " << s.end << ")";
    }
}

TEST(SongRuns, RunsEndWhereTheClockTurns) {
    // A run ends at the first frame whose sixteenth, eighth, bar or whole
    // periods differ: the next run starts with a different clock.
    const SongRun a = song_run(0, TRACK_FRAMES);
    EXPECT_EQ(song_position(a.end_frame - 1).step, 0);
    EXPECT_EQ(song_position(a.end_frame).step, 1);
    // 5906.25 frames a sixteenth.
    EXPECT_GE(a.end_frame, 5906);
    EXPECT_LE(a.end_frame, 5907);
}

TEST(SongRuns, WhatTheGroupsPlayIsLookedUpForTheRun) {
    for (int first = 0; first < TRACK_FRAMES;) {
        const SongRun run = song_run(first, TRACK_FRAMES);
        const SongPosition p = song_position(first);
        const DrumStepMasks& m = DRUM_STEP_MASKS;
        const SongNotes& n = run.notes;
        EXPECT_EQ((n.drum_hits & DRUM_KICK) != 0, step_plays(m.kick, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_RIM) != 0, step_plays(m.rim, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_SNARE) != 0, step_plays(m.snare, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_CLOSED_HAT) != 0, step_plays(m.closed_hat, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_OPEN_HAT) != 0, step_plays(m.open_hat, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_SHAKER) != 0, step_plays(m.shaker, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_LOW_TOM) != 0, step_plays(m.low_tom, p.step));
        EXPECT_EQ((n.drum_hits & DRUM_HIGH_TOM) != 0, step_plays(m.high_tom, p.step));
        const auto eighth = static_cast<std::size_t>(p.pattern_eighth);
        const int bass = BASS_PATTERNS[p.bar < 16 ? 0 : 1][eighth];
        EXPECT_EQ(n.bass_hz, bass > 0 ? note_to_hz(bass) : 0.0f) << first;
        const int lead = LEAD_PATTERNS[static_cast<std::size_t>(lead_pattern_for_bar(p.bar))][eighth];
        EXPECT_EQ(n.lead_hz, lead > 0 ? note_to_hz(lead) : 0.0f) << first;
        EXPECT_EQ(n.chord_stab, p.eighth_in_bar % 2 == 1);
        const auto row = static_cast<std::size_t>(p.chord_row);
        for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(n.chord_hz[j], note_to_hz(CHORD_NOTES[row][j]));
        for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(n.pad_hz[j], note_to_hz(PAD_NOTES[row][j]));
        first = run.end_frame;
    }
}
