/*
 * Feeds decode_key scripted bytes and compares the keys it gives with a table. Delays are only
 * compared with the timeout the decoder passes, so no test really waits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "key_cases.h"
#include "key_decoder.h"

namespace {

// Bytes with the delay before each arrives (after the previous one).
struct Byte {
    int value;
    int delay_ms;
};

class Script {
public:
    explicit Script(std::vector<Byte> bytes) : bytes_(std::move(bytes)) {}
    // A byte that comes too late stays unread, and its delay is not shortened by the failed wait.
    // -1 stands for both a timeout and the end of the script.
    int next(int timeout_ms) {
        if (at_ >= bytes_.size() || bytes_[at_].delay_ms > timeout_ms) return -1;
        return bytes_[at_++].value;
    }
    std::vector<int> keys() {
        std::vector<int> out;
        for (;;) {
            // The position lives in the script, so each decode goes on from the byte where the
            // previous one stopped.
            const int k = decode_key([this](int timeout) { return next(timeout); });
            if (k == KEY_NONE) return out;
            out.push_back(k);
        }
    }

private:
    std::vector<Byte> bytes_;
    std::size_t at_ = 0;
};

std::vector<Byte> typed(const std::string& s) {
    std::vector<Byte> bytes;
    // Without the cast, a byte of 0x80 or more could turn negative where char is signed, and 0xFF
    // would look like the -1 of a timeout.
    for (char c : s) bytes.push_back({static_cast<unsigned char>(c), 0});
    return bytes;
}

}  // namespace

TEST(DecodeKey, Table) {
    const std::vector<KeyCase<std::vector<Byte>>> cases = {
        {"nothing", {}, {}},
        {"lone ESC", typed("\x1b"), {KEY_ESC}},
        {"letter", typed("q"), {'q'}},
        {"arrow", typed("\x1b[A"), {KEY_SEQUENCE}},
        {"ctrl arrow", typed("\x1b[1;5C"), {KEY_SEQUENCE}},
        {"F1", typed("\x1bOP"), {KEY_SEQUENCE}},
        {"F5", typed("\x1b[15~"), {KEY_SEQUENCE}},
        {"alt x", typed("\x1bx"), {KEY_SEQUENCE}},
        {"arrow then ESC", typed("\x1b[B\x1b"), {KEY_SEQUENCE, KEY_ESC}},
        {"keys then ESC", typed("ab\x1b"), {'a', 'b', KEY_ESC}},
        {"ESC, then a key much later", {{27, 0}, {'x', 200}}, {KEY_ESC}},
        {"sequence bytes a little apart", {{27, 0}, {'[', 5}, {'A', 5}}, {KEY_SEQUENCE}},
    };
    for (const auto& c : cases) {
        Script script(c.input);
        EXPECT_EQ(script.keys(), c.keys) << c.name;
    }
}
