#include "pinned_track.h"

#include <algorithm>
#include <cctype>
#include <fstream>

const char* pinned_track_file() { return TRACK_SHA256_FILE; }

std::string pinned_track_sha256() {
    std::ifstream in(TRACK_SHA256_FILE);
    std::string hash;
    if (!(in >> hash)) return "";
    const bool hex = hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](unsigned char c) {
        return std::isdigit(c) || (c >= 'a' && c <= 'f');
    });
    return hex ? hash : "";
}
