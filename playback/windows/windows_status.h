// What the status line writes to a Windows console: with virtual-terminal
// sequences where the console takes them, else with a carriage return and
// spaces over what was there.
#pragma once

#include <string>

// Draws text in place of shown, the line on the console now ("" for none).
std::string console_status_draw(const std::string& shown, const std::string& text, bool vt);

// Erases shown and leaves the cursor at the start of its line.
std::string console_status_erase(const std::string& shown, bool vt);
