#include <gtest/gtest.h>

#include <vector>

#include "key_cases.h"
#include "key_decoder.h"
#include "windows/windows_keys.h"

namespace {

// Decodes a stream of _getch codes into keys.
std::vector<int> keys_of(const std::vector<int>& codes) {
    std::size_t at = 0;
    std::vector<int> keys;
    while (at < codes.size()) {
        const int first = codes[at++];
        keys.push_back(decode_console_key(first, [&] { return at < codes.size() ? codes[at++] : -1; }));
    }
    return keys;
}

}  // namespace

TEST(ConsoleKeys, Table) {
    const std::vector<KeyCase<std::vector<int>>> cases = {
        {"ESC", {27}, {KEY_ESC}},
        {"letter", {'q'}, {'q'}},
        {"Up (0xE0 'H') is one key, not an H", {0xE0, 'H'}, {KEY_SEQUENCE}},
        {"F1 (0 ';')", {0, ';'}, {KEY_SEQUENCE}},
        {"Alt+F4 (0 'k') then ESC", {0, 'k', 27}, {KEY_SEQUENCE, KEY_ESC}},
        // 0xE0 then 27 would be no key a keyboard sends, yet the 27 is the
        // second half of the extended key, not an ESC.
        {"extended key whose second code is 27", {0xE0, 27}, {KEY_SEQUENCE}},
        {"Delete then letter", {0xE0, 'S', 'x'}, {KEY_SEQUENCE, 'x'}},
    };
    for (const auto& c : cases) EXPECT_EQ(keys_of(c.input), c.keys) << c.name;
}
