// Computes the song clock of a vector of frames inside a run: song_position's
// times, bit for bit, from the song time and the run's whole numbers.
#pragma once

#include "lanes.h"
#include "voice_groups.h"

namespace SIMD_LEVEL {

inline FloatLanes<LANES> remainder(FloatLanes<LANES> t, RemainderBase start) {
    return (t - start.hi) - start.lo;
}

inline FloatLanes<LANES> step_time(const SongRun& run, FloatLanes<LANES> t) {
    const FloatLanes<LANES> q = remainder(t, run.bar_start) / STEP_SECONDS;
    return (q - static_cast<float>(run.step)) * STEP_SECONDS;
}

inline FloatLanes<LANES> eighth_time(const SongRun& run, FloatLanes<LANES> t) {
    const FloatLanes<LANES> e = remainder(t, run.bar_start) / EIGHTH_SECONDS;
    return (e - static_cast<float>(run.eighth_in_bar)) * EIGHTH_SECONDS;
}

inline FloatLanes<LANES> pattern_eighth_time(const SongRun& run, FloatLanes<LANES> t) {
    return remainder(t, run.pattern_eighth_start);
}

inline FloatLanes<LANES> pair_time(const SongRun& run, FloatLanes<LANES> t) {
    return remainder(t, run.pair_start);
}

// Returns the time on clock C of the frames at song time t.
template <GroupClock C>
inline FloatLanes<LANES> clock_time(const SongRun& run, FloatLanes<LANES> t) {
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
