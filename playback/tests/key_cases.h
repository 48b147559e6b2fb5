// A row of a key decoding table: a name, what arrives, and the keys it must
// give (KEY_ESC, KEY_SEQUENCE or the byte of an ordinary key).
#pragma once

#include <vector>

template <typename Input>
struct KeyCase {
    const char* name;
    Input input;
    std::vector<int> keys;
};
