// Declares the block code of one vector level, one lane per frame, that its
// sources share: the kernels (mix_block.cpp) hold the master stages of
// master_block.cpp.
#pragma once

#include "lanes.h"

namespace SIMD_LEVEL {

// Fades and saturates a block, as BlockKernels::master does.
void master_block(int first, int frames, BlockBus& bus, float* out);

}  // namespace SIMD_LEVEL
