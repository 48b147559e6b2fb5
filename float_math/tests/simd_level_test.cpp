// The choice of the vector level (choose_simd_level) with a stand-in for the
// ledger and the processor: the best usable level, the forced one when it is
// usable, and one warning line naming the level that runs when it is not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "simd_level.h"

namespace {

// sse2 and avx2 usable; avx512 present but unproven; neon and simd128 absent.
const char* stand_in(SimdLevel level) {
    switch (level) {
    case SimdLevel::generic:
    case SimdLevel::sse2:
    case SimdLevel::avx2:
        return "";
    case SimdLevel::avx512:
        return "it is not proven for these sources";
    case SimdLevel::neon:
    case SimdLevel::simd128:
        return "this build has no code for it";
    }
    return "?";
}

const char* only_generic(SimdLevel level) { return level == SimdLevel::generic ? "" : "this processor lacks it"; }

struct Case {
    const char* forced;  // nullptr: TALLOWMERRIN_SIMD unset
    SimdLevel runs;
    const char* warning;  // "" for none
};

TEST(ChooseSimdLevel, RunsTheForcedLevelOrSaysWhyNot) {
    const Case cases[] = {
        {nullptr, SimdLevel::avx2, ""},
        {"sse2", SimdLevel::sse2, ""},
        {"generic", SimdLevel::generic, ""},
        {"avx512", SimdLevel::avx2, "TALLOWMERRIN_SIMD=avx512: it is not proven for these sources; running avx2"},
        {"neon", SimdLevel::avx2, "TALLOWMERRIN_SIMD=neon: this build has no code for it; running avx2"},
        {"AVX2", SimdLevel::avx2,
         "TALLOWMERRIN_SIMD=\"AVX2\" names no vector level (generic, sse2, avx2, avx512, neon, simd128); running avx2"},
        {"", SimdLevel::avx2,
         "TALLOWMERRIN_SIMD=\"\" names no vector level (generic, sse2, avx2, avx512, neon, simd128); running avx2"},
    };
    for (const Case& c : cases) {
        const SimdChoice choice = choose_simd_level(c.forced, stand_in);
        const std::string forced = c.forced ? c.forced : "(unset)";
        EXPECT_EQ(choice.level, c.runs) << forced;
        EXPECT_STREQ(choice.warning, c.warning) << forced;
    }
}

TEST(ChooseSimdLevel, FallsBackToGenericWhenNothingElseRuns) {
    const SimdChoice choice = choose_simd_level("avx2", only_generic);
    EXPECT_EQ(choice.level, SimdLevel::generic);
    EXPECT_STREQ(choice.warning, "TALLOWMERRIN_SIMD=avx2: this processor lacks it; running generic");
}

// A value that names no level cannot drive the terminal: its control
// characters and every other byte outside [A-Za-z0-9._-] are shown as octal
// escapes, and it is cut to 40 bytes on a character's boundary.
TEST(ChooseSimdLevel, ShowsAForcedValueEscapedAndCutOnACharacter) {
    struct Shown {
        std::string forced;
        std::string shown;
    };
    const std::string x38(38, 'x');
    const Shown cases[] = {
        {"\033]0;title\007", "\\033\\1350\\073title\\007"},
        {"avx2\n", "avx2\\012"},
        {x38 + "\xc3\xa9", x38 + "\\303\\251"},             // 40 bytes: whole
        {x38 + "x\xc3\xa9", x38 + "x..."},                     // the 2-byte character at 39..40 is left out
        {x38 + "\xe2\x82\xac" + "tail", x38 + "..."},       // a 3-byte character across the cut
    };
    for (const Shown& c : cases) {
        const SimdChoice choice = choose_simd_level(c.forced.c_str(), stand_in);
        EXPECT_EQ(std::string(choice.warning),
                  "TALLOWMERRIN_SIMD=\"" + c.shown +
                      "\" names no vector level (generic, sse2, avx2, avx512, neon, simd128); running avx2")
            << c.shown;
        for (const char* p = choice.warning; *p != '\0'; ++p) {
            EXPECT_TRUE(*p >= 0x20 && *p < 0x7f) << "byte " << static_cast<int>(*p) << " in " << choice.warning;
        }
    }
}

// A name longer than the warning's room is cut, never overflowing it.
TEST(ChooseSimdLevel, KeepsALongNameToOneLine) {
    const std::string forced(500, 'x');
    const SimdChoice choice = choose_simd_level(forced.c_str(), stand_in);
    EXPECT_EQ(choice.level, SimdLevel::avx2);
    EXPECT_LT(std::strlen(choice.warning), sizeof choice.warning);
    EXPECT_EQ(std::strchr(choice.warning, '\n'), nullptr);
}

}  // namespace
