/*
 * Both the best and the forced choice hand choose_simd_level the same test, a reason string that
 * is empty when a level may run.
 */
#include "track_level.h"

#include <cstdio>
#include <cstdlib>

// synth's proven forms, written at configure time by cmake/proofs.cmake.
#include "synth_proofs.h"

bool synth_level_proven([[maybe_unused]] SimdLevel level) {
#define SIMD_LEVEL_IS(name) level == SimdLevel::name ||
    // Proven levels A and B expand to level == A || level == B || false; the last false closes the
    // chain and covers an empty list.
    return SYNTH_PROVEN_LEVELS(SIMD_LEVEL_IS) false;
#undef SIMD_LEVEL_IS
}

bool track_level_proven(SimdLevel level) {
    return float_math_level_proven(level) && synth_level_proven(level);
}

const char* track_level_unusable_reason(SimdLevel level) {
    if (const char* why = simd_level_unusable_reason(level); *why != '\0') return why;
    if (!track_level_proven(level)) return "it is not proven for this build (tallowmerrin -V)";
    return "";
}

SimdLevel best_track_level() {
    return choose_track_level(nullptr).level;
}

SimdChoice choose_track_level(const char* forced) {
    return choose_simd_level(forced, track_level_unusable_reason);
}

SimdLevel chosen_track_level() {
    // The static's initializer runs once, even with concurrent first callers, so later changes to
    // the environment have no effect.
    static const SimdLevel chosen = [] {
        const SimdChoice choice = choose_track_level(std::getenv("TALLOWMERRIN_SIMD"));
        if (choice.warning[0] != '\0') std::fprintf(stderr, "warning: %s\n", choice.warning);
        return choice.level;
    }();
    return chosen;
}
