// Computes the song clock of a vector of frames inside a run: song_position's
// times, bit for bit, from the song time and the run's whole numbers.
#pragma once

#include "lanes.h"
#include "voice_groups.h"

namespace SIMD_LEVEL {

inline Floats remainder(Floats t, RemainderBase start) {
    return (t - start.hi) - start.lo;
}

inline Floats step_time(const SongRun& run, Floats t) {
    const Floats q = remainder(t, run.bar_start) / STEP_SECONDS;
    return (q - static_cast<float>(run.step)) * STEP_SECONDS;
}

inline Floats eighth_time(const SongRun& run, Floats t) {
    const Floats e = remainder(t, run.bar_start) / EIGHTH_SECONDS;
    return (e - static_cast<float>(run.eighth_in_bar)) * EIGHTH_SECONDS;
}

inline Floats pattern_eighth_time(const SongRun& run, Floats t) {
    return remainder(t, run.pattern_eighth_start);
}

inline Floats pair_time(const SongRun& run, Floats t) {
    return remainder(t, run.pair_start);
}

// Returns the time on clock C of the frames at song time t.
template <GroupClock C>
inline Floats clock_time(const SongRun& run, Floats t) {
    if constexpr (C == GroupClock::step) {
        return step_time(run, t);
    } else if constexpr (C == GroupClock::eighth) {
        return eighth_time(run, t);
    } else if constexpr (C == GroupClock::pattern_eighth) {
        return pattern_eighth_time(run, t);
    } else {
        static_assert(C == GroupClock::pair);
        return pair_time(run, t);
    }
}

}  // namespace SIMD_LEVEL
