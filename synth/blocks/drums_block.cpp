// Adds the drums over a run: the formulas of voices.h on the level's vectors.
#include "block_code.h"
#include "clock_lanes.h"
#include "vector_bus.h"
#include "voices.h"

namespace SIMD_LEVEL {

void drum_block(const SongRun& run, int block_first, BlockBus& bus) {
    for_each_vector(run, block_first, [&, notes = run.notes](const FrameLanes& v) {
        add_drums(notes, step_time(run, v.t), v.frames, run_bus(bus, v));
    });
}

}  // namespace SIMD_LEVEL
