// The vector instruction sets the program has code for, and the one it uses:
// the best this processor runs, unless TALLOWMERRIN_SIMD names a lower one
// (for tests and the bench, which run every path on one machine).
#pragma once

enum class SimdLevel {
    generic,  // no instruction-set-specific code (GCC vector extensions at most)
    sse2,     // x86-64 baseline, 4 float lanes
    avx2,     // AVX2 with FMA, 8 float lanes
    avx512,   // AVX-512 F, DQ, BW and VL, 16 float lanes
    neon,     // aarch64, 4 float lanes
};

const char* simd_level_name(SimdLevel level);
// False when name is none of the names simd_level_name gives.
bool simd_level_from_name(const char* name, SimdLevel& level);

// True when this build has code for level and this processor can run it.
bool simd_level_available(SimdLevel level);
// The best level available.
SimdLevel best_simd_level();
// The level the program uses: best_simd_level(), or the one that the
// environment variable TALLOWMERRIN_SIMD names when it is available. Read
// once, on the first call.
SimdLevel chosen_simd_level();
