#include "key_decoder.h"

namespace {

constexpr int MAX_SEQUENCE_BYTES = 32;

bool is_csi_final(int b) {
    return b >= 0x40 && b <= 0x7E;
}

}  // namespace

int decode_key(const NextByte& next_byte) {
    const int first = next_byte(0);
    if (first < 0) return KEY_NONE;
    if (first != KEY_ESC) return first;

    const int second = next_byte(ESCAPE_SEQUENCE_MS);
    if (second < 0) return KEY_ESC;
    if (second == '[') {
        // CSI: parameter and intermediate bytes up to a final byte.
        for (int k = 0; k < MAX_SEQUENCE_BYTES; ++k) {
            const int b = next_byte(ESCAPE_SEQUENCE_MS);
            if (b < 0 || is_csi_final(b)) break;
        }
    } else if (second == 'O') {
        next_byte(ESCAPE_SEQUENCE_MS);  // SS3: one final byte (F1-F4, keypad)
    }
    return KEY_SEQUENCE;  // anything else after ESC is Alt with a key
}
