// Picks the block code of a vector level among those this build compiled
// (SIMD_LEVELS_BUILT, from cmake/simd_levels.cmake, which builds
// synth/blocks/ once per level); the generic level's is always there.
#include "block_kernels.h"

#include "simd_levels_built.h"

#define DECLARE_BLOCK_KERNELS(level)   \
    namespace level {                  \
    extern const BlockKernels KERNELS; \
    }
SIMD_LEVELS_BUILT(DECLARE_BLOCK_KERNELS)
#undef DECLARE_BLOCK_KERNELS

namespace {

#define BLOCK_KERNELS_OF(level) &level::KERNELS,
const BlockKernels* const LEVEL_KERNELS[] = {SIMD_LEVELS_BUILT(BLOCK_KERNELS_OF)};
#undef BLOCK_KERNELS_OF

}  // namespace

const BlockKernels& block_kernels(SimdLevel level) {
    if (simd_level_available(level)) {
        for (const BlockKernels* k : LEVEL_KERNELS) {
            if (k->level == level) return *k;
        }
    }
    return generic::KERNELS;
}
