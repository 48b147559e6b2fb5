// Declares the block code of one vector level, one lane per frame. Each group
// block adds over a run of frames of one block what its group step adds to
// every frame of the run, with the same formulas (voices.h), so the same
// operations in the same order; block_first is the first frame of bus.
//
// Each group block is flattened: its loop over the run's vectors and the
// formulas in the loop's body are all inlined into it. GCC would otherwise
// leave the longest bodies (the pads' at eight lanes) out of line, called once
// per vector, or leave the loop apart from the group's test for a rest, which
// then runs again on every vector and keeps the loop's constants inside it.
//
// Each group block reads the run's notes from a copy of its own. The bus's
// stores are floats, which could alias the notes inside the run, so through
// the run the compiler would reload every pitch and redo what is computed
// from it (a pitch times 2 pi, a test for a rest) on every vector.
#pragma once

#include "lanes.h"

namespace SIMD_LEVEL {

[[gnu::flatten]] void drum_block(const SongRun& run, int block_first, BlockBus& bus);
[[gnu::flatten]] void bass_block(const SongRun& run, int block_first, BlockBus& bus);
[[gnu::flatten]] void chord_block(const SongRun& run, int block_first, BlockBus& bus);
[[gnu::flatten]] void lead_block(const SongRun& run, int block_first, BlockBus& bus);
[[gnu::flatten]] void pad_block(const SongRun& run, int block_first, BlockBus& bus);
[[gnu::flatten]] void tom_block(const SongRun& run, int block_first, BlockBus& bus);

// Fades and saturates a block, as BlockKernels::master does.
void master_block(int first, int frames, BlockBus& bus, float* out);

}  // namespace SIMD_LEVEL
