/*
 * Reads the pinned hash and table afresh on each call, giving an empty string for a missing file.
 */
#include "pinned_track.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

const char* pinned_track_file() { return TRACK_SHA256_FILE; }

std::string pinned_track_sha256() {
    std::ifstream in(TRACK_SHA256_FILE);
    std::string hash;
    // Extraction stops at white space, so the file name after the digest is left unread.
    if (!(in >> hash)) return "";
    const bool hex = hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](unsigned char c) {
        return std::isdigit(c) || (c >= 'a' && c <= 'f');
    });
    return hex ? hash : "";
}

const char* pinned_group_sums_file() { return GROUP_SUMS_FILE; }

std::string pinned_group_sums_table() {
    std::ifstream in(GROUP_SUMS_FILE);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
