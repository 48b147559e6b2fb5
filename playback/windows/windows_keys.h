// Turns the codes that the console runtime's _getch returns into keys.
#pragma once

#include <functional>

// The code _getch returns before the second code of an extended key (arrows,
// function keys, Insert, Delete, ...): 0 or 0xE0.
constexpr int EXTENDED_KEY_PREFIX = 0;
constexpr int EXTENDED_KEY_PREFIX_E0 = 0xE0;

// Returns the key that starts with first: KEY_ESC, KEY_SEQUENCE for an
// extended key (whose second code is taken with next_code), or first itself.
int decode_console_key(int first, const std::function<int()>& next_code);
