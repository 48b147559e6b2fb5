// Holds the fixed song: which groups play where, the step masks, the note
// tables, and what each group plays at a position of the song.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "primitives.h"
#include "section_flags.h"
#include "song_clock.h"

// The bed of bass, chords and pads plays in nearly every section.
constexpr SectionFlags GROUPS_BED = GROUP_BASS | GROUP_CHORDS | GROUP_PADS;
constexpr SectionFlags GROUPS_ALL = GROUPS_BED | GROUP_DRUMS | GROUP_LEAD | GROUP_TOMS;

// SECTION_FLAGS has one entry per two-bar section.
constexpr std::array<SectionFlags, 16> SECTION_FLAGS = {
    GROUPS_BED,                                      // bars 0-1
    GROUPS_BED | GROUP_DRUMS,                        // bars 2-3
    GROUPS_ALL, GROUPS_ALL, GROUPS_ALL, GROUPS_ALL,  // bars 4-11
    GROUPS_BED,                                      // bars 12-13
    GROUPS_BED | GROUP_DRUMS | GROUP_TOMS,           // bars 14-15: no lead
    GROUPS_ALL, GROUPS_ALL, GROUPS_ALL,              // bars 16-21
    GROUPS_ALL, GROUPS_ALL, GROUPS_ALL,              // bars 22-27
    GROUPS_BED,                                      // bars 28-29
    GROUP_BASS | GROUP_PADS,                         // bars 30-31
};

// A voice plays on sixteenth step of the bar when bit (15 - step) of its mask
// is set; the top bit stands for the first sixteenth.
struct DrumStepMasks {
    std::uint16_t kick;
    std::uint16_t rim;
    std::uint16_t snare;
    std::uint16_t closed_hat;
    std::uint16_t open_hat;
    std::uint16_t shaker;
    std::uint16_t low_tom;
    std::uint16_t high_tom;
};

constexpr DrumStepMasks DRUM_STEP_MASKS = {
    .kick = 0x8084,        // 0, 8, 13
    .rim = 0x0080,         // 8
    .snare = 0x0808,       // 4, 12
    .closed_hat = 0xEAEA,  // 0 1 2 4 6 8 9 10 12 14
    .open_hat = 0x0404,    // 5, 13
    .shaker = 0xFFFF,      // every step
    .low_tom = 0x2492,     // 2, 5, 8, 11, 14
    .high_tom = 0x4242,    // 1, 6, 9, 14
};

// Returns false for a step outside the bar, so that float rounding of the
// clock can never shift by a negative amount.
constexpr bool step_plays(std::uint16_t mask, int step) {
    return step >= 0 && step < 16 && ((static_cast<unsigned>(mask) >> static_cast<unsigned>(15 - step)) & 1u) != 0;
}

// Each bit of drum_hits marks a drum or a tom whose mask has the sixteenth.
constexpr unsigned DRUM_KICK = 1;
constexpr unsigned DRUM_RIM = 2;
constexpr unsigned DRUM_SNARE = 4;
constexpr unsigned DRUM_CLOSED_HAT = 8;
constexpr unsigned DRUM_OPEN_HAT = 16;
constexpr unsigned DRUM_SHAKER = 32;
constexpr unsigned DRUM_LOW_TOM = 64;
constexpr unsigned DRUM_HIGH_TOM = 128;

// Returns the DRUM_* bits of the drums and toms that play on sixteenth step.
constexpr unsigned drum_hits(int step) {
    const DrumStepMasks& m = DRUM_STEP_MASKS;
    return (step_plays(m.kick, step) ? DRUM_KICK : 0u) | (step_plays(m.rim, step) ? DRUM_RIM : 0u) |
           (step_plays(m.snare, step) ? DRUM_SNARE : 0u) | (step_plays(m.closed_hat, step) ? DRUM_CLOSED_HAT : 0u) |
           (step_plays(m.open_hat, step) ? DRUM_OPEN_HAT : 0u) | (step_plays(m.shaker, step) ? DRUM_SHAKER : 0u) |
           (step_plays(m.low_tom, step) ? DRUM_LOW_TOM : 0u) | (step_plays(m.high_tom, step) ? DRUM_HIGH_TOM : 0u);
}

using NotePattern = std::array<int, 16>;  // one note per eighth, 0 = rest

// Bars 0-15 play row 0, the bars from 16 on row 1.
constexpr std::array<NotePattern, 2> BASS_PATTERNS = {{
    {48, 0, 48, 47, 48, 52, 0, 55, 53, 0, 53, 52, 55, 53, 52, 48},
    {57, 0, 57, 55, 53, 0, 52, 48, 55, 0, 55, 57, 53, 52, 48, 0},
}};

// Each bar of the four-bar cycle plays one chord, lowest note first.
constexpr std::array<std::array<int, 4>, 4> CHORD_NOTES = {{
    {60, 64, 67, 72},  // C major
    {53, 57, 60, 65},  // F major
    {57, 60, 64, 69},  // A minor
    {55, 59, 62, 67},  // G major
}};

constexpr std::array<NotePattern, 4> LEAD_PATTERNS = {{
    {72, 0, 76, 79, 79, 76, 74, 72, 74, 76, 72, 0, 71, 72, 74, 76},  // A
    {79, 0, 84, 83, 81, 79, 76, 0, 77, 76, 74, 72, 74, 0, 76, 0},    // B
    {72, 74, 76, 79, 0, 0, 79, 76, 74, 72, 0, 71, 72, 0, 0, 0},      // C
    {84, 0, 83, 81, 79, 0, 76, 0, 72, 0, 74, 76, 79, 76, 72, 0},     // D
}};

constexpr int LEAD_A = 0;
constexpr int LEAD_B = 1;
constexpr int LEAD_C = 2;
constexpr int LEAD_D = 3;

// Returns the lead pattern that a bar plays.
constexpr int lead_pattern_for_bar(int bar) {
    if (bar < 8) return LEAD_A;
    if (bar < 12) return LEAD_B;
    if (bar < 14) return LEAD_C;
    if (bar < 16) return LEAD_B;
    if (bar < 20) return LEAD_C;
    if (bar < 24) return LEAD_D;
    if (bar < 28) return LEAD_A;
    return LEAD_D;
}

// Each pad chord has three notes; the first weighs 0.5, the others 0.38.
constexpr std::array<std::array<int, 3>, 4> PAD_NOTES = {{
    {48, 52, 55},
    {41, 45, 48},
    {45, 48, 52},
    {43, 47, 50},
}};

// SongNotes holds what each group plays at a position of the song, in plain
// arrays, looked up once for a frame or for a run of frames (song_runs.h).
// Frequencies are note_to_hz's; 0 Hz is a rest.
struct SongNotes {
    unsigned drum_hits;  // DRUM_* bits
    float bass_hz;
    bool chord_stab;  // an off-beat eighth
    float chord_hz[4];
    float lead_hz;
    float pad_hz[3];
};

// In the float functions' inline namespace (lane_math.h), like the formulas:
// code built for one vector level never calls another level's copy.
inline namespace FLOAT_MATH_LANES_LEVEL {

// Looks up what the groups play at p: the one lookup of the song's tables
// that the group steps and the runs share.
inline SongNotes song_notes(const SongPosition& p) {
    SongNotes n{};
    n.drum_hits = drum_hits(p.step);

    const auto eighth = static_cast<std::size_t>(p.pattern_eighth);
    n.bass_hz = pattern_note_hz(BASS_PATTERNS[p.bar < 16 ? 0 : 1][eighth]);
    n.lead_hz = pattern_note_hz(LEAD_PATTERNS[static_cast<std::size_t>(lead_pattern_for_bar(p.bar))][eighth]);

    // Stabs only between the beats.
    n.chord_stab = p.eighth_in_bar % 2 != 0;
    const auto row = static_cast<std::size_t>(p.chord_row);
    for (std::size_t j = 0; j < 4; ++j) n.chord_hz[j] = note_to_hz_from_table(CHORD_NOTES[row][j]);
    for (std::size_t j = 0; j < 3; ++j) n.pad_hz[j] = note_to_hz_from_table(PAD_NOTES[row][j]);
    return n;
}

}  // namespace FLOAT_MATH_LANES_LEVEL
