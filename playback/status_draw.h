// What the status line writes to a terminal or console: with the sequence
// that erases to the end of the line where the terminal takes it, else with
// carriage returns and spaces alone (TERM=dumb, a Windows console without
// virtual-terminal sequences).
#pragma once

#include <string>

// Draws text in place of shown, the line on the terminal now ("" for none),
// and leaves the cursor after text.
std::string status_draw(const std::string& shown, const std::string& text, bool sequences);

// Erases shown and leaves the cursor at the start of its line.
std::string status_erase(const std::string& shown, bool sequences);
