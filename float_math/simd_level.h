// The vector instruction sets the program has code for, and the one it uses:
// the best level this processor runs among those with a current proof in
// float_math/proofs.txt, unless TALLOWMERRIN_SIMD names another such level.
//
// SIMD_LEVEL_LIST is the one list of levels; everything that goes through
// every level (the dispatch, the tests, the checks, the bench) walks it, and
// cmake/simd_levels.cmake says which of them a target builds and with which
// flags.
#pragma once

// X(name, description), from the portable code to the widest.
#define SIMD_LEVEL_LIST(X)                                                         \
    X(generic, "no instruction-set-specific code (GCC vector extensions at most)") \
    X(sse2, "x86-64 baseline, 4 float lanes")                                      \
    X(avx2, "AVX2 with FMA, 8 float lanes")                                        \
    X(avx512, "AVX-512 F, DQ, BW and VL, 16 float lanes")                          \
    X(neon, "aarch64, 4 float lanes")

enum class SimdLevel {
#define SIMD_LEVEL_ENUMERATOR(name, description) name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_ENUMERATOR)
#undef SIMD_LEVEL_ENUMERATOR
};

// Every level, in the order of SIMD_LEVEL_LIST.
inline constexpr SimdLevel ALL_SIMD_LEVELS[] = {
#define SIMD_LEVEL_VALUE(name, description) SimdLevel::name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_VALUE)
#undef SIMD_LEVEL_VALUE
};

const char* simd_level_name(SimdLevel level);
// False when name is none of the names simd_level_name gives.
bool simd_level_from_name(const char* name, SimdLevel& level);

// True when this build has code for level and this processor can run it.
// The checks and tests run such a level when they name it, proven or not.
bool simd_level_available(SimdLevel level);
// True when the proofs in float_math/proofs.txt hold for this build's code of
// level: its float functions and its block code in synth/.
bool simd_level_proven(SimdLevel level);
// Why level is not picked at run time, in a few words ("this processor lacks
// it", "not proven for these sources", ...); an empty string when it may be.
const char* simd_level_unusable_reason(SimdLevel level);
// The best level that is both available and proven; generic, the last
// resort, otherwise.
SimdLevel best_simd_level();

// The level the program runs for a TALLOWMERRIN_SIMD of forced (nullptr when
// unset), and the one-line warning to give when it cannot be the one asked
// for (empty when it is, or when nothing was asked).
struct SimdChoice {
    SimdLevel level;
    char warning[200];
};
// usable(level) is the reason level may not run, or "" when it may
// (simd_level_unusable_reason in the program; a stand-in in tests).
SimdChoice choose_simd_level(const char* forced, const char* (*usable)(SimdLevel));
// The level the program uses: choose_simd_level for the environment's
// TALLOWMERRIN_SIMD, its warning written once to standard error. Read once,
// on the first call.
SimdLevel chosen_simd_level();
