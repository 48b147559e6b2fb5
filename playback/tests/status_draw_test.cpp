/*
 * Plays the output of status_draw and status_erase into a model of one terminal line, then checks
 * what is left on it and where the cursor stands. Both the erase sequence and the plain spaces go
 * through the same steps, so they must give the same picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "status_draw.h"

namespace {

// One terminal line: CR moves to its start, BS one cell back, a character
// overwrites the cell under the cursor, ESC [ K clears from the cursor to the
// end.
struct ConsoleLine {
    std::string cells;
    std::size_t cursor = 0;

    void write(const std::string& out) {
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (out[k] == '\r') {
                cursor = 0;
            } else if (out[k] == '\b') {
                if (cursor > 0) --cursor;
            } else if (out.compare(k, 3, "\x1b[K") == 0) {
                // Cells before the cursor stay; the loop's own step passes the third byte of the
                // sequence.
                cells.resize(cursor);
                k += 2;
            } else {
                // A fatal assertion returns from the function it is in, which therefore has to
                // return void; the test that called write goes on.
                ASSERT_NE(out[k], '\x1b') << "a sequence other than ESC [ K";
                if (cursor >= cells.size()) cells.resize(cursor + 1, ' ');
                cells[cursor++] = out[k];
            }
        }
    }
    // What a reader sees: trailing blanks are nothing.
    std::string visible() const { return cells.substr(0, cells.find_last_not_of(' ') + 1); }
};

}  // namespace

TEST(StatusDraw, EachDrawShowsExactlyTheNewTextAndTheEraseLeavesABlankLine) {
    const std::string long_text = "0:09 / 1:08 [#####-----] playing";
    const std::string short_text = "0:10 / 1:08 playing";
    for (const bool vt : {true, false}) {
        SCOPED_TRACE(vt ? "virtual-terminal sequences" : "carriage return and spaces");
        ConsoleLine line;
        std::string shown;
        // Long, short, long covers shrinking and growing. Going from 32 to 19 characters leaves 13
        // stale cells to blank.
        for (const std::string& text : {long_text, short_text, long_text}) {
            line.write(status_draw(shown, text, vt));
            shown = text;
            // Trailing blanks are ignored here, so only the cursor check notices a draw that ends
            // after its padding.
            EXPECT_EQ(line.visible(), text);
            EXPECT_EQ(line.cursor, text.size()) << "the cursor after the text";
        }
        line.write(status_erase(shown, vt));
        EXPECT_EQ(line.visible(), "");
        EXPECT_EQ(line.cursor, 0u);
        if (!vt) {
            const std::string out = status_draw(shown, short_text, vt) + status_erase(short_text, vt);
            EXPECT_EQ(out.find('\x1b'), std::string::npos) << "a terminal without sequences would print them";
            EXPECT_EQ(out.find('\b'), std::string::npos) << "TERM=dumb promises carriage returns and spaces only";
        }
    }
}
