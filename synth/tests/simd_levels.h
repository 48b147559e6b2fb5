// Names and printing of the vector levels for tests that run each one
// (ALL_SIMD_LEVELS, from simd_level.h) that this build and processor run.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "simd_level.h"

inline std::string simd_level_test_name(const ::testing::TestParamInfo<SimdLevel>& info) {
    return simd_level_name(info.param);
}

inline void PrintTo(SimdLevel level, std::ostream* os) {
    *os << simd_level_name(level);
}
