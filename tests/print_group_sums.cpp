// Prints the table of the groups' pinned hashes (tests/group_sums.digest)
// from the plain transcription, for when the sound is changed on purpose:
//   build/tests/print_group_sums > tests/group_sums.digest
#include <cstdio>
#include <vector>

#include "group_sums.h"
#include "reference_track.h"
#include "track_length.h"

int main() {
    std::vector<float> track(TRACK_SAMPLES);
    GroupHashes groups;
    reference_render_track(track.data(), &groups);
    std::fputs(groups.table().c_str(), stdout);
    return 0;
}
