#include "simd_level.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr struct {
    SimdLevel level;
    const char* name;
} LEVEL_NAMES[] = {
    {SimdLevel::generic, "generic"}, {SimdLevel::sse2, "sse2"}, {SimdLevel::avx2, "avx2"},
    {SimdLevel::avx512, "avx512"},   {SimdLevel::neon, "neon"},
};

}  // namespace

const char* simd_level_name(SimdLevel level) {
    for (const auto& l : LEVEL_NAMES) {
        if (l.level == level) return l.name;
    }
    return "unknown";
}

bool simd_level_from_name(const char* name, SimdLevel& level) {
    for (const auto& l : LEVEL_NAMES) {
        if (std::strcmp(l.name, name) == 0) {
            level = l.level;
            return true;
        }
    }
    return false;
}

bool simd_level_available(SimdLevel level) {
    switch (level) {
    case SimdLevel::generic:
        return true;
#if defined(__x86_64__)
    case SimdLevel::sse2:
        return true;
    case SimdLevel::avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case SimdLevel::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
#elif defined(__aarch64__)
    case SimdLevel::neon:
        return true;
#endif
    default:
        return false;
    }
}

SimdLevel best_simd_level() {
    for (SimdLevel level : {SimdLevel::avx512, SimdLevel::avx2, SimdLevel::sse2, SimdLevel::neon}) {
        if (simd_level_available(level)) return level;
    }
    return SimdLevel::generic;
}

SimdLevel chosen_simd_level() {
    static const SimdLevel chosen = [] {
        SimdLevel level = best_simd_level();
        const char* forced = std::getenv("TALLOWMERRIN_SIMD");
        SimdLevel wanted{};
        if (forced != nullptr && simd_level_from_name(forced, wanted) && simd_level_available(wanted)) level = wanted;
        return level;
    }();
    return chosen;
}
