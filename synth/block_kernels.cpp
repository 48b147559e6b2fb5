// Picks the block code of a vector level among those this build compiled
// (synth/CMakeLists.txt defines SYNTH_BLOCKS_<level> for each); the one-lane
// code is always there.
#include "block_kernels.h"

#define DECLARE_BLOCK_KERNELS(level) \
    namespace level {                \
    extern const BlockKernels KERNELS; \
    }

DECLARE_BLOCK_KERNELS(generic)
#if SYNTH_BLOCKS_sse2
DECLARE_BLOCK_KERNELS(sse2)
#endif
#if SYNTH_BLOCKS_avx2
DECLARE_BLOCK_KERNELS(avx2)
#endif
#if SYNTH_BLOCKS_avx512
DECLARE_BLOCK_KERNELS(avx512)
#endif
#if SYNTH_BLOCKS_neon
DECLARE_BLOCK_KERNELS(neon)
#endif

const BlockKernels& block_kernels(SimdLevel level) {
    if (!simd_level_available(level)) return generic::KERNELS;
    switch (level) {
#if SYNTH_BLOCKS_sse2
    case SimdLevel::sse2:
        return sse2::KERNELS;
#endif
#if SYNTH_BLOCKS_avx2
    case SimdLevel::avx2:
        return avx2::KERNELS;
#endif
#if SYNTH_BLOCKS_avx512
    case SimdLevel::avx512:
        return avx512::KERNELS;
#endif
#if SYNTH_BLOCKS_neon
    case SimdLevel::neon:
        return neon::KERNELS;
#endif
    default:
        return generic::KERNELS;
    }
}
