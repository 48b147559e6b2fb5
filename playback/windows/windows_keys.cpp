#include "windows/windows_keys.h"

#include "key_decoder.h"

int decode_console_key(int first, const std::function<int()>& next_code) {
    if (first == EXTENDED_KEY_PREFIX || first == EXTENDED_KEY_PREFIX_E0) {
        // The runtime holds the second code already; without it the next key
        // would be read as an ordinary one (0xE0 'H' is Up, not 'H').
        next_code();
        return KEY_SEQUENCE;
    }
    return first;
}
