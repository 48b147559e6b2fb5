// The vectors of frames of one vector level's block code, one lane per
// frame, each lane the same IEEE operations as the scalar code of that
// frame, in the vocabulary of vector_lanes.h. Included by sources compiled
// once per level (cmake/simd_levels.cmake), which define SIMD_LEVEL and
// SIMD_LANES from the level list. Everything here is in the level's
// namespace: code built with one level's instructions must not be merged by
// the linker with another level's copy of the same inline function.
#pragma once

#if !defined(SIMD_LEVEL) || !defined(SIMD_LANES)
#error "block code is compiled once per vector level, which defines SIMD_LEVEL and SIMD_LANES"
#endif

#include <cstdint>

#include "block_bus.h"
#include "song_clock.h"
#include "song_runs.h"
#include "vector_lanes.h"

namespace SIMD_LEVEL {

constexpr int LANES = SIMD_LANES;
static_assert(LANES <= MAX_LANES, "the block bus has room for a vector past its end");

// *p += v in the lanes of mask (-1 or 0); the others keep their value.
inline void add_where(Int32Lanes<LANES> mask, float* p, FloatLanes<LANES> v) {
    const FloatLanes<LANES> old = load_lanes<FloatLanes<LANES>>(p);
    store_lanes(p, select(mask, old + v, old));
}

// LANES consecutive frames of a run.
struct FrameLanes {
    int offset;                  // of the first in the block bus
    Int32Lanes<LANES> frames;    // sample indices
    Int32Lanes<LANES> inside;    // the lanes inside the run
    FloatLanes<LANES> t;         // song time
};

// Calls body(FrameLanes) for the frames of run, LANES at a time; block_first is
// the bus's first frame. The last vector may reach past the run: its lanes
// there are computed and then left out.
template <typename Body>
void for_each_vector(const SongRun& run, int block_first, Body body) {
    const Int32Lanes<LANES> numbers = lane_numbers<Int32Lanes<LANES>>();
    for (int f = run.first_frame; f < run.end_frame; f += LANES) {
        FrameLanes v;
        v.offset = f - block_first;
        v.frames = numbers + f;
        v.inside = v.frames < run.end_frame;
        // A multiplication by the rounded period, as for every frame.
        v.t = __builtin_convertvector(v.frames, FloatLanes<LANES>) * SAMPLE_PERIOD;
        body(v);
    }
}

}  // namespace SIMD_LEVEL
