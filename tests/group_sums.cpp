/*
 * Folds each group's frames into one running 64-bit digest per group, then formats the digests as
 * a text table.
 */
#include "group_sums.h"

#include <bit>
#include <cstdio>

namespace {

// splitmix64's finaliser, one-to-one on 64 bits.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

}  // namespace

void GroupHashes::add(std::size_t group_index, const MixBus& sum) {
    std::uint64_t& d = digest_[group_index];
    // The old digest goes into each step, so the order of frames and of left, right and send
    // counts too.
    for (float v : {sum.left, sum.right, sum.send}) d = mix(d ^ std::bit_cast<std::uint32_t>(v));
}

std::string GroupHashes::table() const {
    std::string table;
    char digest[17];
    for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) {
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(digest_[g]));
        table += std::string(digest) + "  " + MIX_ORDER[g].name + "\n";
    }
    return table;
}
