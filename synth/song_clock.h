// Computes the musical position of a sample from its index alone.
#pragma once

#include <cstdint>

#include "section_flags.h"
#include "track_length.h"

// A length of beats in seconds at the track's tempo, computed in double and
// rounded once to single precision.
constexpr float beats_in_seconds(double beats) {
    return static_cast<float>(beats * 60.0 / BEATS_PER_MINUTE);
}

// These are the lengths of the song's grid in seconds, in single precision.
constexpr float SAMPLE_PERIOD = 1.0f / static_cast<float>(SAMPLE_RATE);
constexpr float BAR_SECONDS = beats_in_seconds(4);         // 15/7 at 112 BPM
constexpr float STEP_SECONDS = beats_in_seconds(0.25);     // a sixteenth
constexpr float EIGHTH_SECONDS = beats_in_seconds(0.5);
constexpr float TWO_BAR_SECONDS = beats_in_seconds(8);

struct SongPosition {
    float t;                    // song time
    int bar;                    // 0..31
    float bar_time;             // since the bar began
    int step;                   // sixteenth of the bar, 0..15
    float step_time;            // since the sixteenth began
    int eighth_in_bar;          // 0..7
    float eighth_time;          // since the eighth of the bar began
    int pattern_eighth;         // eighth of the two-bar pattern, 0..15
    float pattern_eighth_time;  // fmodf(t, eighth), computed from t alone
    float pair_time;            // since the two-bar window began
    int chord_row;              // bar % 4
    SectionFlags section_flags;
};

SongPosition song_position(int i);

// Returns fmodf(x, y) bit for bit, and faster, for song times (0 <= x below
// 2^9 periods of y).
float song_fmod(float x, float y);
