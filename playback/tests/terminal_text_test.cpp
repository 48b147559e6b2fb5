#include <gtest/gtest.h>

#include <string>

#include "terminal_text.h"

TEST(TerminalText, ControlCharactersAreWrittenOutAndTheRestIsLeft) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"track.wav", "track.wav"},
        {"/tmp/a b/100%.wav", "/tmp/a b/100%.wav"},
        {"C:\\Music\\x.wav", "C:\\Music\\x.wav"},
        // A file name that would turn the terminal red and set its title.
        {"a\x1b[31mred\x1b]0;title\x07.wav", "a\\033[31mred\\033]0;title\\007.wav"},
        {std::string("nul\0byte", 8), "nul\\000byte"},
        {"tab\tnew\nline\rdel\x7f", "tab\\011new\\012line\\015del\\177"},
        // UTF-8 letters stay; the C1 control CSI (U+009B) does not.
        {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav"},
        {"c1\xc2\x9b" "31m", "c1\\302\\23331m"},
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        // Bytes outside well-formed UTF-8: a Latin-1 name, a lone CSI byte,
        // a cut sequence, an overlong ESC and a surrogate.
        {"caf\xe9.wav", "caf\\351.wav"},
        {"x\x9b" "31m", "x\\23331m"},
        {"cut\xe2\x99", "cut\\342\\231"},
        {"\xc0\x9b", "\\300\\233"},
        {"\xed\xa0\x80", "\\355\\240\\200"},
        {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},
    };
    for (const Case& c : cases) EXPECT_EQ(escape_control_characters(c.text), c.shown) << c.shown;
}
