// Splits the track into runs of consecutive frames over which the song
// clock's whole numbers hold still: the same bar, sixteenth and eighth, the same whole periods behind
// each of its remainders, so the same section, notes and step masks. Inside a
// run every frame's clock is a few float operations on its song time, and the
// voices compute one frame per vector lane without branching on the song.
#pragma once

#include "section_flags.h"
#include "song_clock.h"
#include "song_tables.h"

// fmodf(t, period) for every t of a run is t minus the same whole multiple of
// the period. That multiple has at most 33 significant bits (fewer than 2^9
// periods); split into a float hi and the float rest lo, (t - hi) - lo is
// exact at each step and gives fmodf's bits.
struct RemainderBase {
    float hi;
    float lo;
};

struct SongRun {
    int first_frame;
    int end_frame;  // one past the last
    int bar;
    int step;
    int eighth_in_bar;
    int pattern_eighth;
    int chord_row;
    SectionFlags section_flags;
    RemainderBase bar_start;             // bar_time = (t - hi) - lo
    RemainderBase pattern_eighth_start;  // pattern_eighth_time
    RemainderBase pair_start;            // pair_time

    SongNotes notes;  // looked up once for the run
};

// Returns the run that starts at frame first and goes on until the clock's
// whole numbers change or end is reached; first < end.
SongRun song_run(int first, int end);
