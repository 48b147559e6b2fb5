/*
 * Decides which vector level runs. A level passes three tests in turn: code in this build,
 * processor support, and a proof; the first failure becomes a short reason, and an empty reason
 * means usable. The choice scans from the end of the level list for the first usable entry, then
 * lets a name from the environment override it if that level is usable too. The result is computed
 * once per process and kept.
 */
#include "simd_level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// SIMD_LEVELS_BUILT and SIMD_LEVELS_PROVEN, written at configure time by
// cmake/simd_levels.cmake.
#include "simd_levels_built.h"

namespace {

constexpr const char* LEVEL_NAMES[] = {
#define SIMD_LEVEL_NAME(name, description) #name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_NAME)
#undef SIMD_LEVEL_NAME
};

// The macro list expands to a chain such as level == SimdLevel::generic || level ==
// SimdLevel::avx2 || false; the final false closes the trailing ||.
bool built(SimdLevel level) {
#define SIMD_LEVEL_IS(name) level == SimdLevel::name ||
    return SIMD_LEVELS_BUILT(SIMD_LEVEL_IS) false;
#undef SIMD_LEVEL_IS
}

bool processor_runs(SimdLevel level) {
    switch (level) {
    case SimdLevel::generic:
        return true;
#if defined(__x86_64__)
    case SimdLevel::sse2:
        return true;
    case SimdLevel::avx2:
        // Both features are required, so a processor with AVX2 but no FMA is refused this level.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SimdLevel::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#elif defined(__aarch64__)
    case SimdLevel::neon:
        return true;
#endif
    // Levels of other architectures stay in the enum on every target and end up here, as neon does
    // on x86-64.
    default:
        return false;
    }
}

}  // namespace

const char* simd_level_name(SimdLevel level) {
    const auto index = static_cast<std::size_t>(level);
    return index < std::size(LEVEL_NAMES) ? LEVEL_NAMES[index] : "unknown";
}

// Leaves level untouched on failure; name must not be null, since strcmp reads it.
bool simd_level_from_name(const char* name, SimdLevel& level) {
    for (SimdLevel l : ALL_SIMD_LEVELS) {
        if (std::strcmp(simd_level_name(l), name) == 0) {
            level = l;
            return true;
        }
    }
    return false;
}

bool simd_level_available(SimdLevel level) {
    return built(level) && processor_runs(level);
}

bool simd_level_proven(SimdLevel level) {
#define SIMD_LEVEL_IS(name) level == SimdLevel::name ||
    return SIMD_LEVELS_PROVEN(SIMD_LEVEL_IS) false;
#undef SIMD_LEVEL_IS
}

const char* simd_level_unusable_reason(SimdLevel level) {
    if (!built(level)) return "this build has no code for it";
    if (!processor_runs(level)) return "this processor lacks it";
    if (!simd_level_proven(level)) return "it is not proven for these sources (float_math/proofs.txt)";
    return "";
}

SimdLevel best_simd_level() {
    // On x86-64 this visits neon first, which processor_runs rejects, then avx512, avx2 and so on.
    for (auto l = std::rbegin(ALL_SIMD_LEVELS); l != std::rend(ALL_SIMD_LEVELS); ++l) {
        if (*simd_level_unusable_reason(*l) == '\0') return *l;
    }
    return SimdLevel::generic;
}

SimdChoice choose_simd_level(const char* forced, const char* (*usable)(SimdLevel)) {
    SimdChoice choice{SimdLevel::generic, ""};
    for (auto l = std::rbegin(ALL_SIMD_LEVELS); l != std::rend(ALL_SIMD_LEVELS); ++l) {
        if (*usable(*l) == '\0') {
            // Set before forced is looked at, so both warnings below can name it as the fallback.
            choice.level = *l;
            break;
        }
    }
    if (forced == nullptr) return choice;
    SimdLevel wanted{};
    if (!simd_level_from_name(forced, wanted)) {
        char names[80] = "";
        for (SimdLevel l : ALL_SIMD_LEVELS) {
            if (names[0] != '\0') std::strncat(names, ", ", sizeof names - std::strlen(names) - 1);
            // strncat's limit excludes the terminator, hence the - 1.
            std::strncat(names, simd_level_name(l), sizeof names - std::strlen(names) - 1);
        }
        std::snprintf(choice.warning, sizeof choice.warning,
                      "TALLOWMERRIN_SIMD=\"%.40s\" names no vector level (%s); running %s", forced, names,
                      simd_level_name(choice.level));
    } else if (const char* why = usable(wanted); *why != '\0') {
        std::snprintf(choice.warning, sizeof choice.warning, "TALLOWMERRIN_SIMD=%s: %s; running %s", forced, why,
                      simd_level_name(choice.level));
    } else {
        // May be narrower than the level found above, for example sse2 on an AVX2 processor.
        choice.level = wanted;
    }
    return choice;
}

SimdLevel chosen_simd_level() {
    // Initialised once even with concurrent first callers; later changes to the environment have
    // no effect.
    static const SimdLevel chosen = [] {
        const SimdChoice choice = choose_simd_level(std::getenv("TALLOWMERRIN_SIMD"), simd_level_unusable_reason);
        if (choice.warning[0] != '\0') std::fprintf(stderr, "warning: %s\n", choice.warning);
        return choice.level;
    }();
    return chosen;
}
