// Mixes a block dry on one vector level: the block's runs one after the
// other, and in each the groups that its section calls for, in MIX_ORDER, so
// that every frame's bus adds them in the scalar loop's order.
#include <cstring>

#include "block_kernels.h"
#include "block_code.h"
#include "mix_bus.h"

namespace SIMD_LEVEL {
namespace {

struct GroupBlock {
    SectionFlags group;
    void (*add)(const SongRun& run, int block_first, BlockBus& bus);
};

constexpr GroupBlock GROUP_BLOCKS[] = {
    {GROUP_DRUMS, drum_block}, {GROUP_BASS, bass_block}, {GROUP_CHORDS, chord_block},
    {GROUP_LEAD, lead_block},  {GROUP_PADS, pad_block},  {GROUP_TOMS, tom_block},
};

constexpr bool in_mix_order() {
    if (sizeof GROUP_BLOCKS / sizeof GROUP_BLOCKS[0] != MIX_ORDER.size()) return false;
    for (std::size_t k = 0; k < MIX_ORDER.size(); ++k) {
        if (GROUP_BLOCKS[k].group != MIX_ORDER[k].group) return false;
    }
    return true;
}
static_assert(in_mix_order(), "the block groups add in MIX_ORDER's order");

void mix(int first, int frames, BlockBus& bus) {
    // Every frame's bus starts from zero.
    std::memset(&bus, 0, sizeof bus);
    const int end = first + frames;
    for (int f = first; f < end;) {
        const SongRun run = song_run(f, end);
        for (const GroupBlock& g : GROUP_BLOCKS) {
            if (run.section_flags & g.group) g.add(run, first, bus);
        }
        f = run.end_frame;
    }
}

}  // namespace

extern const BlockKernels KERNELS;
const BlockKernels KERNELS = {SimdLevel::SIMD_LEVEL, mix, master_block};

}  // namespace SIMD_LEVEL
