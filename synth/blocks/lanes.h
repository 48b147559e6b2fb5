// Vectors of frames for the block code of one vector level: one lane per
// frame, every lane the same IEEE operations as the scalar code of that
// frame. Included by sources compiled once per level
// (cmake/simd_levels.cmake), which define SIMD_LEVEL and SIMD_LANES; a source
// compiled on its own gets the generic level's code, in four lanes.
// Everything here is in the level's namespace: code built with one level's
// instructions must not be merged by the linker with another level's copy of
// the same inline function.
#pragma once

#ifndef SIMD_LEVEL
#define SIMD_LEVEL generic
#define SIMD_LANES 1
#define FLOAT_MATH_PORTABLE_LANES 1
#endif

#include <cstdint>
#include <cstring>

#include "block_bus.h"
#include "song_clock.h"
#include "song_runs.h"
#include "vector_math.h"
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace SIMD_LEVEL {

// At least four lanes: the generic level's code is vector code too, which
// SSE2 on i686 and simd128 on WebAssembly run as such, and plain float code
// where there is none.
constexpr int LANES = SIMD_LANES < 4 ? 4 : SIMD_LANES;
static_assert(LANES <= MAX_LANES, "the block bus has room for a vector past its end");

typedef float Floats __attribute__((vector_size(LANES * sizeof(float))));
typedef std::int32_t Ints __attribute__((vector_size(LANES * sizeof(float))));  // lane masks: -1 or 0
typedef std::uint32_t Uints __attribute__((vector_size(LANES * sizeof(float))));

inline Floats load(const float* p) {
    Floats v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Floats v) {
    std::memcpy(p, &v, sizeof v);
}

inline Floats zeros() {
    return Floats{};
}

inline Ints lane_numbers() {
#if defined(__wasm_simd128__)
    if constexpr (LANES == 4) return __builtin_bit_cast(Ints, wasm_i32x4_make(0, 1, 2, 3));
#endif
    Ints v{};
    for (int k = 0; k < LANES; ++k) v[k] = k;
    return v;
}

inline Floats to_floats(Ints v) {
    return __builtin_convertvector(v, Floats);
}

// *p += v in the lanes of mask; the others keep their value.
inline void add_where(Ints mask, float* p, Floats v) {
    const Floats old = load(p);
    store(p, mask ? old + v : old);
}

// LANES consecutive frames of a run.
struct FrameLanes {
    int offset;   // of the first in the block bus
    Ints frames;  // sample indices
    Ints inside;  // the lanes inside the run
    Floats t;     // song time
};

// Calls body(FrameLanes) for the frames of run, LANES at a time; block_first is
// the bus's first frame. The last vector may reach past the run: its lanes
// there are computed and then left out.
template <typename Body>
void for_each_vector(const SongRun& run, int block_first, Body body) {
    const Ints numbers = lane_numbers();
    for (int f = run.first_frame; f < run.end_frame; f += LANES) {
        FrameLanes v;
        v.offset = f - block_first;
        v.frames = numbers + f;
        v.inside = v.frames < run.end_frame;
        // A multiplication by the rounded period, as for every frame.
        v.t = to_floats(v.frames) * SAMPLE_PERIOD;
        body(v);
    }
}

}  // namespace SIMD_LEVEL
