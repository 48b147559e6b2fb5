// The vector level the track renders on, decided in this one place. A level
// runs only when this build has its code, this processor runs it, and every
// form of the code it needs is proven for this build: float_math's array
// code at that level (float_math_level_proven) and synth's block code at
// that level (synth_level_proven). Generic is the last resort, proven or not.
#pragma once

#include "simd_level.h"

// synth's own proofs for this build: its block code at level.
bool synth_level_proven(SimdLevel level);
// Both forms of level proven.
bool track_level_proven(SimdLevel level);
// Why level is not picked ("this processor lacks it", "it is not proven for
// this build (tallowmerrin -V)", ...); an empty string when it may be.
const char* track_level_unusable_reason(SimdLevel level);
// The best level that may run; generic otherwise.
SimdLevel best_track_level();
// The level to run for a TALLOWMERRIN_SIMD of forced (nullptr when unset),
// with the warning to give when it is not the one asked for.
SimdChoice choose_track_level(const char* forced);
// The level the program runs: choose_track_level for the environment's
// TALLOWMERRIN_SIMD, read on the first call, which writes its warning, if
// any, to standard error as one line. The program calls it before it writes
// anything else, so that the warning never lands inside another line.
SimdLevel chosen_track_level();
