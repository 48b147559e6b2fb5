// Names and printing of the vector levels for tests that run each one
// (ALL_SIMD_LEVELS, from simd_level.h), and the fixture that skips the levels
// this build or processor does not run.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "render.h"
#include "simd_level.h"

inline std::string simd_level_test_name(const ::testing::TestParamInfo<SimdLevel>& info) {
    return simd_level_name(info.param);
}

inline void PrintTo(SimdLevel level, std::ostream* os) {
    *os << simd_level_name(level);
}

// A test of one vector level, GetParam(), skipped where the render does not
// run on it.
class EachLevel : public ::testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override {
        if (render_level(GetParam()) != GetParam()) {
            GTEST_SKIP() << simd_level_name(GetParam()) << ": not built for or not run by this processor";
        }
    }
};
