#include "group_sums.h"

#include <mpfr.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "sha256.h"
#include "track_length.h"

namespace {

std::string sums_sha256(GroupSums sums, unsigned group) {
    constexpr int CHUNK_FRAMES = 4096;
    std::vector<MixBus> chunk(CHUNK_FRAMES);
    Sha256 sha;
    for (int first = 0; first < TRACK_FRAMES; first += CHUNK_FRAMES) {
        const auto frames = static_cast<std::size_t>(std::min(CHUNK_FRAMES, TRACK_FRAMES - first));
        sums(group, first, std::span<MixBus>(chunk.data(), frames));
        for (std::size_t k = 0; k < frames; ++k) {
            const float values[3] = {chunk[k].left, chunk[k].right, chunk[k].send};
            sha.add(values, sizeof values);
        }
    }
    return sha.hex();
}

}  // namespace

std::string group_sums_table(GroupSums sums) {
    std::vector<std::string> hashes(MIX_ORDER.size());
    std::vector<std::thread> threads;
    for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) {
        threads.emplace_back([&, g] {
            hashes[g] = sums_sha256(sums, MIX_ORDER[g].group);
            // The oracle's MPFR keeps caches per thread, which would leak
            // when the thread ends.
            mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        });
    }
    for (auto& t : threads) t.join();
    std::string table;
    for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) table += hashes[g] + "  " + MIX_ORDER[g].name + "\n";
    return table;
}

const char* pinned_group_sums_file() { return GROUP_SUMS_FILE; }

std::string pinned_group_sums_table() {
    std::ifstream in(GROUP_SUMS_FILE);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
