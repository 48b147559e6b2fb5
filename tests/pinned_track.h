// The pinned values the tests compare with: the SHA-256 of the track's WAV
// file, as tests/track.sha256 holds it (a line of `sha256sum`, so that
// `sha256sum -c` checks a file against it), and the table of the groups'
// hashes in tests/group_sums.digest (group_sums.h).
#pragma once

#include <string>

// The 64 hex digits of tests/track.sha256, or "" when the file is missing or
// does not start with them.
std::string pinned_track_sha256();

// Where the pinned hash lives, for messages.
const char* pinned_track_file();

// The whole of tests/group_sums.digest, or "" when it is missing, and where
// it lives.
std::string pinned_group_sums_table();
const char* pinned_group_sums_file();
