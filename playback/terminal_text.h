// Text shown on a terminal as text: a file name cannot drive the terminal.
#pragma once

#include <string>

// text with each control character written out rather than sent: the C0
// controls, DEL and the C1 controls (U+0080 to U+009F), and every byte that
// is not part of a well-formed UTF-8 character, become a backslash and three
// octal digits, as ls -b shows them. Everything else, other UTF-8 characters
// included, is unchanged.
std::string escape_control_characters(const std::string& text);
