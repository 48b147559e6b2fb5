// Splits the track into runs of consecutive frames over which the song
// clock's whole numbers hold still: the same bar, sixteenth and eighth, the same whole periods behind
// each of its remainders, so the same section, notes and step masks. Inside a
// run every frame's clock is a few float operations on its song time, and the
// voices compute one frame per vector lane without branching on the song.
#pragma once

#include "section_flags.h"
#include "song_clock.h"

// fmodf(t, period) for every t of a run is t minus the same whole multiple of
// the period. That multiple has at most 33 significant bits (fewer than 2^9
// periods); split into a float hi and the float rest lo, (t - hi) - lo is
// exact at each step and gives fmodf's bits.
struct RemainderBase {
    float hi;
    float lo;
};

// SongNotes holds what each group plays at a position of the song, in plain
// arrays, so that
// the vector code calls nothing shared with code built for another
// processor. Frequencies are note_to_hz's; 0 Hz is a rest.
struct SongNotes {
    unsigned drum_hits;  // DRUM_* bits (song_tables.h)
    float bass_hz;
    bool chord_stab;  // an off-beat eighth
    float chord_hz[4];
    float lead_hz;
    float pad_hz[3];
};

// Looks up what the groups play at p: the one lookup of the song's tables
// that the group steps and the runs share.
SongNotes song_notes(const SongPosition& p);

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
