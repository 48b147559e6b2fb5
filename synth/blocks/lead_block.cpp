// Adds the lead over a run: the formulas of voices.h on the level's vectors.
#include "block_code.h"
#include "clock_lanes.h"
#include "vector_bus.h"
#include "voices.h"

namespace SIMD_LEVEL {

void lead_block(const SongRun& run, int block_first, BlockBus& bus) {
    // Skips a run where the group adds nothing.
    if (!lead_plays(run.notes)) return;
    for_each_vector(run, block_first, [&, notes = run.notes](const FrameLanes& v) {
        add_lead(notes, pattern_eighth_time(run, v.t), v.t, run_bus(bus, v));
    });
}

}  // namespace SIMD_LEVEL
