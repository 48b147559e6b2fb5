#include "windows/windows_status.h"

namespace {

constexpr char ERASE_TO_END[] = "\x1b[K";

}  // namespace

std::string console_status_draw(const std::string& shown, const std::string& text, bool vt) {
    std::string out = "\r" + text;
    if (vt) {
        out += ERASE_TO_END;
    } else if (shown.size() > text.size()) {
        // Spaces over the rest of a longer line, then back to the text's end.
        out.append(shown.size() - text.size(), ' ');
        out.append(shown.size() - text.size(), '\b');
    }
    return out;
}

std::string console_status_erase(const std::string& shown, bool vt) {
    if (vt) return std::string("\r") + ERASE_TO_END;
    return "\r" + std::string(shown.size(), ' ') + "\r";
}
