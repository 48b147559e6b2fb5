/*
 * Builds the status text by measuring the times and label first, then giving the bar the columns
 * left over, or dropping it when they are too few.
 */
#include "status_line.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int MAX_BAR_CELLS = 40;
constexpr int MIN_BAR_CELLS = 10;

std::string clock_text(std::uint32_t ms) {
    const std::uint32_t seconds = ms / 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    return text;
}

}  // namespace

std::string status_line_text(std::uint32_t elapsed_ms, std::uint32_t track_ms, int width, bool sound) {
    const std::uint32_t shown = std::min(elapsed_ms, track_ms);
    const std::string times = clock_text(shown) + " / " + clock_text(track_ms);
    const std::string label = sound ? "playing" : "no sound";
    const int room = width - 1;
    if (room <= 0) return "";

    // times, a space, [bar], a space, label
    const int fixed = static_cast<int>(times.size() + label.size()) + 4;
    // Negative on a narrow terminal, which the minimum below catches. At width 40 with "0:00 /
    // 1:08" and "playing", 39 - 22 leaves 17 cells.
    const int cells = std::min(MAX_BAR_CELLS, room - fixed);
    std::string line;
    if (cells >= MIN_BAR_CELLS && track_ms > 0) {
        // The product needs 64 bits in a track of many hours. Division rounds down, and shown
        // never exceeds track_ms, so cells - filled cannot go negative.
        const int filled = static_cast<int>(static_cast<std::uint64_t>(shown) * static_cast<std::uint64_t>(cells) / track_ms);
        line = times + " [" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(cells - filled), '-') + "] " + label;
    } else {
        line = times + " " + label;
    }
    if (static_cast<int>(line.size()) > room) line.resize(static_cast<std::size_t>(room));
    return line;
}
