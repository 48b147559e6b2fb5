// Turns the bytes typed at the keyboard into keys. A lone ESC is ESC; an
// escape sequence (arrow and function keys, Alt with a key) is one other key.
#pragma once

#include <functional>

constexpr int KEY_NONE = -1;
constexpr int KEY_ESC = 27;
constexpr int KEY_SEQUENCE = 256;

// How long the bytes of one escape sequence may be apart. A terminal sends a
// key's sequence in one write, so they arrive together; a lone ESC waits this
// long before it stops playback.
constexpr int ESCAPE_SEQUENCE_MS = 15;

// Returns the next byte, waiting at most timeout_ms for it, or -1.
using NextByte = std::function<int(int timeout_ms)>;

// Reads one key: KEY_NONE when no byte is waiting, KEY_ESC, KEY_SEQUENCE, or
// the byte of an ordinary key.
int decode_key(const NextByte& next_byte);
