// The block code for each vector level: the voice groups' dry mix and the
// master stages, each compiled once per level (synth/blocks/), one picked at
// run time.
#pragma once

#include "block_bus.h"
#include "section_flags.h"
#include "simd_level.h"

struct BlockKernels {
    SimdLevel level;
    // Clears bus and adds the dry sum of frames [first, first + frames) into
    // it, frame k at index k, the groups in the order of the mix
    // (voice_groups.h).
    void (*mix)(int first, int frames, BlockBus& bus);
    // Fades and saturates bus's left and right of frames [first, first + frames)
    // and writes them to out interleaved, left then right; bus's left and
    // right are used up.
    void (*master)(int first, int frames, BlockBus& bus, float* out);
    // As mix, with only the groups whose bits groups has: the tests compare
    // each group's block code with its step.
    void (*mix_only)(int first, int frames, SectionFlags groups, BlockBus& bus);
};

// The code for level when this build has it and this processor runs it,
// proven or not (the checks that prove a level render with it by name);
// otherwise the generic level's, which every build has. The program asks for
// chosen_track_level(), which is always a proven one.
const BlockKernels& block_kernels(SimdLevel level);
