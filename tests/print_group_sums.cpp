// Prints the table of the groups' pinned hashes (tests/group_sums.sha256)
// from the plain transcription, for when the sound is changed on purpose:
//   build/tests/print_group_sums > tests/group_sums.sha256
#include <cstdio>

#include "group_sums.h"
#include "reference_track.h"

int main() {
    std::fputs(group_sums_table(reference_group_sums).c_str(), stdout);
    return 0;
}
