// The vector instruction sets this build has code for, which of them this
// processor runs, and which of float_math's own forms are proven for this
// build (float_math/proofs.txt). The level a program runs is chosen by the
// one that owns every form a level needs (synth's track_level.h), with
// choose_simd_level.
//
// SIMD_LEVEL_LIST is the one list of levels: everything that goes through
// every level (the dispatch, the tests, the checks, the bench) walks it, and
// cmake/simd_levels.cmake reads from it which levels a processor's builds
// compile, with which flags and how many float lanes.
#pragma once

// X(name, processor, float lanes, compiler flags, description), from the
// portable code to the widest; a processor of "any" is every target's.
#define SIMD_LEVEL_LIST(X)                                                                      \
    X(generic, any, 4, "", "no instruction-set-specific code (GCC vector extensions at most)")  \
    X(sse2, x86_64, 4, "", "x86-64 baseline, 4 float lanes")                                    \
    X(avx2, x86_64, 8, "-mavx2 -mfma", "AVX2 with FMA, 8 float lanes")                          \
    X(avx512, x86_64, 16, "-mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma",                   \
      "AVX-512 F, DQ, BW and VL, 16 float lanes")                                               \
    X(neon, aarch64, 4, "", "aarch64, 4 float lanes")                                          \
    X(simd128, wasm32, 4, "", "WebAssembly SIMD128, 4 float lanes")

enum class SimdLevel {
#define SIMD_LEVEL_ENUMERATOR(name, ...) name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_ENUMERATOR)
#undef SIMD_LEVEL_ENUMERATOR
};

// Every level, in the order of SIMD_LEVEL_LIST.
inline constexpr SimdLevel ALL_SIMD_LEVELS[] = {
#define SIMD_LEVEL_VALUE(name, ...) SimdLevel::name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_VALUE)
#undef SIMD_LEVEL_VALUE
};

const char* simd_level_name(SimdLevel level);
// False when name is none of the names simd_level_name gives.
bool simd_level_from_name(const char* name, SimdLevel& level);

// True when this build compiled code for level.
bool simd_level_built(SimdLevel level);
// True when this build has code for level and this processor can run it.
// The checks and tests run such a level when they name it, proven or not.
bool simd_level_available(SimdLevel level);
// Why level cannot run here ("this build has no code for it", "this
// processor lacks it"); an empty string when it can.
const char* simd_level_unusable_reason(SimdLevel level);

// float_math's own proofs for this build: its array code at level, and its
// scalar functions, each with a current line in the ledger.
bool float_math_level_proven(SimdLevel level);
bool float_math_scalar_proven();
// This build's key in the ledger: its target (x86_64-linux), or
// TARGET/NAME for a named build (x86_64-linux/debian).
const char* float_math_proof_key();

// The level to run for a TALLOWMERRIN_SIMD of forced (nullptr when unset),
// and the one-line warning to give when it cannot be the one asked for
// (empty when it is, or when nothing was asked): the best level usable(level)
// allows, or the forced one when it allows it. usable(level) is the reason
// level may not run, or "" when it may. A forced value that names no level
// is shown escaped (every byte but letters, digits, '-', '_' and '.' as a
// backslash and three octal digits) and cut to its first 40 bytes on a
// character's boundary, so that the warning cannot drive a terminal.
struct SimdChoice {
    SimdLevel level;
    char warning[320];
};
SimdChoice choose_simd_level(const char* forced, const char* (*usable)(SimdLevel));
