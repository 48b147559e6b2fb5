// Mixes a block dry on one vector level: the block's runs one after the
// other, and in each the groups of the table (voice_groups.h) that its section
// calls for, in the table's order, so that every frame's bus adds them as the
// frame by frame mix (group_steps.cpp) does, with the same formulas, so the
// same operations in the same order.
#include <cstring>

#include "block_code.h"
#include "block_kernels.h"
#include "clock_lanes.h"
#include "vector_bus.h"
#include "voice_groups.h"

namespace SIMD_LEVEL {
namespace {

// Adds group K of the table over a run of frames of one block; block_first is
// the first frame of bus.
//
// Each group's block is a function of its own, flattened: its loop over the
// run's vectors and the formulas in the loop's body are all inlined into it.
// GCC would otherwise leave the longest bodies (the pads' at eight lanes) out
// of line, called once per vector, which then computes the loop's constants
// again on every vector. Each is kept out of the mix (noinline), so that
// each group's loop is compiled and measured on its own.
//
// The loop reads the run's notes from a copy of its own. The bus's stores are
// floats, which could alias the notes inside the run, so through the run the
// compiler would reload every pitch and redo what is computed from it (a
// pitch times 2 pi) on every vector.
template <std::size_t K>
[[gnu::flatten, gnu::noinline]] void add_group_block(const SongRun& run, int block_first, BlockBus& bus) {
    constexpr GroupClock CLOCK = VOICE_GROUPS<FloatLanes<LANES>, VectorBus>[K].clock;
    for_each_vector(run, block_first, [&, notes = run.notes](const FrameLanes& v) {
        add_group<FloatLanes<LANES>, VectorBus, K>(notes, {clock_time<CLOCK>(run, v.t), v.frames, v.t}, run_bus(bus, v));
    });
}

// Clears bus and adds frames [first, first + frames) of the groups of groups
// that the song plays there.
void mix_only(int first, int frames, SectionFlags groups, BlockBus& bus) {
    // Every frame's bus starts from zero.
    std::memset(&bus, 0, sizeof bus);
    const int end = first + frames;
    for (int f = first; f < end;) {
        const SongRun run = song_run(f, end);
        mix_in_order<FloatLanes<LANES>, VectorBus>(run.section_flags & groups, run.notes,
                                                   [&](auto k) { add_group_block<k>(run, first, bus); });
        f = run.end_frame;
    }
}

void mix(int first, int frames, BlockBus& bus) {
    constexpr auto EVERY_GROUP = static_cast<SectionFlags>(~0u);
    mix_only(first, frames, EVERY_GROUP, bus);
}

}  // namespace

extern const BlockKernels KERNELS;
const BlockKernels KERNELS = {SimdLevel::SIMD_LEVEL, mix, master_block, mix_only};

}  // namespace SIMD_LEVEL
