// The vector levels for tests that run each one this processor has.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "simd_level.h"

inline constexpr SimdLevel ALL_SIMD_LEVELS[] = {SimdLevel::generic, SimdLevel::sse2, SimdLevel::avx2,
                                                 SimdLevel::avx512, SimdLevel::neon};

inline std::string simd_level_test_name(const ::testing::TestParamInfo<SimdLevel>& info) {
    return simd_level_name(info.param);
}

inline void PrintTo(SimdLevel level, std::ostream* os) {
    *os << simd_level_name(level);
}
