// Declares the block code of one vector level, one lane per frame. Each group
// block adds over a run of frames of one block what its group step adds to
// every frame of the run, with the same formulas (voices.h), so the same
// operations in the same order; block_first is the first frame of bus.
#pragma once

#include "lanes.h"

namespace SIMD_LEVEL {

void drum_block(const SongRun& run, int block_first, BlockBus& bus);
void bass_block(const SongRun& run, int block_first, BlockBus& bus);
void chord_block(const SongRun& run, int block_first, BlockBus& bus);
void lead_block(const SongRun& run, int block_first, BlockBus& bus);
void pad_block(const SongRun& run, int block_first, BlockBus& bus);
void tom_block(const SongRun& run, int block_first, BlockBus& bus);

// Fades and saturates a block, as BlockKernels::master does.
void master_block(int first, int frames, BlockBus& bus, float* out);

}  // namespace SIMD_LEVEL
