/*
 * Checks the exact status text for a fixed track at various times and widths, and that it stays
 * narrower than the terminal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "status_line.h"

// The track's length: 68.571 s.
constexpr std::uint32_t TRACK_MS = 68571;

TEST(StatusLine, Table) {
    struct Case {
        std::uint32_t elapsed_ms;
        int width;
        bool sound;
        std::string text;
    };
    const std::string empty40(40, '-');
    // Bars round down: 61000 * 40 / 68571 is 35.6, so 35 cells are filled. The 69071 ms row lies
    // past the track's end and must show the full time and bar.
    const Case cases[] = {
        {0, 80, true, "0:00 / 1:08 [" + empty40 + "] playing"},
        {34285, 80, true, "0:34 / 1:08 [" + std::string(19, '#') + std::string(21, '-') + "] playing"},
        {68571, 80, true, "1:08 / 1:08 [" + std::string(40, '#') + "] playing"},
        {69071, 80, false, "1:08 / 1:08 [" + std::string(40, '#') + "] no sound"},
        {61000, 200, true, "1:01 / 1:08 [" + std::string(35, '#') + std::string(5, '-') + "] playing"},
        // Narrow terminals: a shorter bar, then none, then a cut line.
        {0, 40, true, "0:00 / 1:08 [" + std::string(17, '-') + "] playing"},
        {0, 33, true, "0:00 / 1:08 [" + std::string(10, '-') + "] playing"},
        {0, 32, true, "0:00 / 1:08 playing"},
        {0, 12, true, "0:00 / 1:08"},
        {0, 1, true, ""},
        {0, 0, true, ""},
    };
    for (const Case& c : cases) {
        const std::string line = status_line_text(c.elapsed_ms, TRACK_MS, c.width, c.sound);
        EXPECT_EQ(line, c.text) << c.elapsed_ms << " ms at width " << c.width;
        // At width 0 the line is empty, and 0 < 0 would fail, so the bound is at least 1.
        EXPECT_LT(static_cast<int>(line.size()), std::max(1, c.width));
    }
}
