#include "status_draw.h"

namespace {

constexpr char ERASE_TO_END[] = "\x1b[K";

}  // namespace

std::string status_draw(const std::string& shown, const std::string& text, bool sequences) {
    std::string out = "\r" + text;
    if (sequences) {
        out += ERASE_TO_END;
    } else if (shown.size() > text.size()) {
        // Spaces over the rest of a longer line, then the text once more to
        // bring the cursor back to its end.
        out.append(shown.size() - text.size(), ' ');
        out += "\r" + text;
    }
    return out;
}

std::string status_erase(const std::string& shown, bool sequences) {
    if (sequences) return std::string("\r") + ERASE_TO_END;
    return "\r" + std::string(shown.size(), ' ') + "\r";
}
