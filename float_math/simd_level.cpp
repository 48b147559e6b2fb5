/*
 * Answers which vector levels this build compiled, which of them the processor runs and which are
 * proven, and picks the one to run. Availability combines a configure-time list with a processor
 * test, while proofs come from separate generated macros, so a level can be available without
 * being proven. choose_simd_level leaves the policy to its callback: an empty reason means usable,
 * the convention simd_level_unusable_reason follows too. Nothing here keeps mutable state, so the
 * queries need no order of calls.
 */
#include "simd_level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// SIMD_LEVELS_BUILT and float_math's proven forms, written at configure
// time by cmake/proofs.cmake.
#include "float_math_proofs.h"
#include "simd_levels_built.h"

namespace {

// Built from the same list as the enumerators, so a level's numeric value is its index here.
constexpr const char* LEVEL_NAMES[] = {
#define SIMD_LEVEL_NAME(name, ...) #name,
    SIMD_LEVEL_LIST(SIMD_LEVEL_NAME)
#undef SIMD_LEVEL_NAME
};

// Each level's processor test; a level added to SIMD_LEVEL_LIST without one
// here is a -Wswitch warning.
bool processor_runs(SimdLevel level) {
    switch (level) {
        case SimdLevel::generic:
            return true;
        case SimdLevel::sse2:
#if defined(__x86_64__)
            return true;
#else
            return false;
#endif
        case SimdLevel::avx2:
#if defined(__x86_64__)
            // Both features are tested because the level is compiled with -mavx2 and -mfma, and
            // either kind of instruction may appear in its code.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
            return false;
#endif
        case SimdLevel::avx512:
#if defined(__x86_64__)
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#else
            return false;
#endif
        case SimdLevel::neon:
#if defined(__aarch64__)
            return true;
#else
            return false;
#endif
        case SimdLevel::simd128:
            // A module with SIMD128 instructions loads only where the engine
            // runs them.
#if defined(__wasm_simd128__)
            return true;
#else
            return false;
#endif
    }
    // Reached only by a value that is no enumerator. The switch has no default, which would
    // silence the warning about a missing case.
    return false;
}

// The start of forced shown on one line: letters, digits, '-', '_' and '.'
// as they are, every other byte as \ooo, and no more than its first 40
// bytes, cut before a character's continuation bytes.
void append_shown(char* out, std::size_t size, const char* forced) {
    std::size_t length = std::strlen(forced);
    const bool cut = length > 40;
    if (cut) {
        // If the first byte left out is a continuation byte, the cut falls inside a character, so
        // step back to its lead byte and drop it whole. With a three-byte character at offsets 39
        // to 41, length goes from 40 to 39.
        length = 40;
        while (length > 0 && (static_cast<unsigned char>(forced[length]) & 0xC0) == 0x80) --length;
    }
    for (std::size_t i = 0; i < length; ++i) {
        // Through a signed char, a byte of 0x80 or more would reach %o as a negative int and print
        // far more than three digits.
        const auto byte = static_cast<unsigned char>(forced[i]);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.';
        // Room for a backslash, three octal digits and the terminator: byte 27 becomes \033.
        char shown[5];
        std::snprintf(shown, sizeof shown, plain ? "%c" : "\\%03o", byte);
        std::strncat(out, shown, size - std::strlen(out) - 1);
    }
    if (cut) std::strncat(out, "...", size - std::strlen(out) - 1);
}

}  // namespace

const char* simd_level_name(SimdLevel level) {
    const auto index = static_cast<std::size_t>(level);
    return index < std::size(LEVEL_NAMES) ? LEVEL_NAMES[index] : "unknown";
}

bool simd_level_from_name(const char* name, SimdLevel& level) {
    for (SimdLevel l : ALL_SIMD_LEVELS) {
        if (std::strcmp(simd_level_name(l), name) == 0) {
            level = l;
            return true;
        }
    }
    return false;
}

bool simd_level_built(SimdLevel level) {
#define SIMD_LEVEL_IS(name) level == SimdLevel::name ||
    // Each listed name expands to a comparison followed by ||, and the final false closes the
    // chain.
    return SIMD_LEVELS_BUILT(SIMD_LEVEL_IS) false;
#undef SIMD_LEVEL_IS
}

bool simd_level_available(SimdLevel level) {
    return simd_level_built(level) && processor_runs(level);
}

const char* simd_level_unusable_reason(SimdLevel level) {
    if (!simd_level_built(level)) return "this build has no code for it";
    if (!processor_runs(level)) return "this processor lacks it";
    return "";
}

bool float_math_level_proven([[maybe_unused]] SimdLevel level) {
#define SIMD_LEVEL_IS(name) level == SimdLevel::name ||
    return FLOAT_MATH_PROVEN_LEVELS(SIMD_LEVEL_IS) false;
#undef SIMD_LEVEL_IS
}

bool float_math_scalar_proven() {
    return FLOAT_MATH_SCALAR_PROVEN != 0;
}

const char* float_math_proof_key() {
    return FLOAT_MATH_PROOF_KEY;
}

SimdChoice choose_simd_level(const char* forced, const char* (*usable)(SimdLevel)) {
    SimdChoice choice{SimdLevel::generic, ""};
    // From the widest end of the list backwards, so the first usable level wins; generic stays if
    // usable refuses them all.
    for (auto l = std::rbegin(ALL_SIMD_LEVELS); l != std::rend(ALL_SIMD_LEVELS); ++l) {
        if (*usable(*l) == '\0') {
            choice.level = *l;
            break;
        }
    }
    // The fallback is chosen before forced is examined because both warnings name it.
    if (forced == nullptr) return choice;
    SimdLevel wanted{};
    if (!simd_level_from_name(forced, wanted)) {
        char names[80] = "";
        for (SimdLevel l : ALL_SIMD_LEVELS) {
            if (names[0] != '\0') std::strncat(names, ", ", sizeof names - std::strlen(names) - 1);
            std::strncat(names, simd_level_name(l), sizeof names - std::strlen(names) - 1);
        }
        std::strcpy(choice.warning, "TALLOWMERRIN_SIMD=\"");
        append_shown(choice.warning, sizeof choice.warning, forced);
        const std::size_t used = std::strlen(choice.warning);
        std::snprintf(choice.warning + used, sizeof choice.warning - used, "\" names no vector level (%s); running %s",
                      names, simd_level_name(choice.level));
    } else if (const char* why = usable(wanted); *why != '\0') {
        // forced equals a level name here, so it is short and plain enough to print unescaped.
        std::snprintf(choice.warning, sizeof choice.warning, "TALLOWMERRIN_SIMD=%s: %s; running %s", forced, why,
                      simd_level_name(choice.level));
    } else {
        choice.level = wanted;
    }
    return choice;
}
