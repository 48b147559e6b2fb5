// The playback status line: elapsed and total time and a progress bar.
#pragma once

#include <cstdint>
#include <string>

// The text for elapsed_ms into a track of track_ms on a terminal width
// columns wide, at most width - 1 characters so that it never wraps. sound is
// false when playback could not start.
std::string status_line_text(std::uint32_t elapsed_ms, std::uint32_t track_ms, int width, bool sound);
