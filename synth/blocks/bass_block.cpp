// Adds the bass over a run: the formulas of voices.h on the level's vectors.
#include "block_code.h"
#include "clock_lanes.h"
#include "vector_bus.h"
#include "voices.h"

namespace SIMD_LEVEL {

void bass_block(const SongRun& run, int block_first, BlockBus& bus) {
    // Skips a run where the group adds nothing.
    if (!bass_plays(run.notes)) return;
    for_each_vector(run, block_first, [&, notes = run.notes](const FrameLanes& v) {
        add_bass(notes, pattern_eighth_time(run, v.t), run_bus(bus, v));
    });
}

}  // namespace SIMD_LEVEL
