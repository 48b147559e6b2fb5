// The block code against the frame by frame code it stands for, on every
// frame of the track: each group's block code alone at the generic level,
// which every build has, the dry mix of all groups and the master stages on
// each vector level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "block_kernels.h"
#include "group_steps.h"
#include "master.h"
#include "render.h"
#include "simd_levels.h"

namespace {

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_bus(const MixBus& a, const MixBus& b) {
    return same_bits(a.left, b.left) && same_bits(a.right, b.right) && same_bits(a.send, b.send);
}

MixBus bus_frame(const BlockBus& bus, int k) {
    const auto at = static_cast<std::size_t>(k);
    return {bus.left[at], bus.right[at], bus.send[at]};
}

// Where frame i lies in the song, and which groups play there.
std::string where(int i) {
    const SongPosition p = song_position(i);
    std::ostringstream s;
    s << "frame " << i << " (bar " << p.bar << ", sixteenth " << p.step << ", groups";
    for (const MixGroup& g : MIX_ORDER) {
        if (p.section_flags & g.group) s << " " << g.name;
    }
    s << ")";
    return s.str();
}

std::string values(const MixBus& got, const MixBus& expected) {
    std::ostringstream s;
    s.precision(9);
    s << "left, right, send " << got.left << " " << got.right << " " << got.send << " against " << expected.left
      << " " << expected.right << " " << expected.send;
    return s.str();
}

// Group g's step on frame i alone, as the frame by frame mix runs it.
MixBus group_step(std::size_t g, int i) {
    const SongPosition pos = song_position(i);
    MixBus bus{};
    if (pos.section_flags & MIX_ORDER[g].group) MIX_ORDER[g].step(pos, i, bus);
    return bus;
}

// The first frame of [first, first + frames) where group g's block code on
// the level of kernels differs from its step, or -1.
int first_group_difference(const BlockKernels& kernels, std::size_t g, int first, int frames, BlockBus& bus) {
    kernels.mix_only(first, frames, MIX_ORDER[g].group, bus);
    for (int k = 0; k < frames; ++k) {
        if (!same_bus(bus_frame(bus, k), group_step(g, first + k))) return first + k;
    }
    return -1;
}

// The frame by frame dry mix of every frame of the track, once per process.
const std::vector<MixBus>& frame_by_frame_mix() {
    static const std::vector<MixBus> mix = [] {
        std::vector<MixBus> m(TRACK_FRAMES);
        for (int i = 0; i < TRACK_FRAMES; ++i) mix_groups(song_position(i), i, m[static_cast<std::size_t>(i)]);
        return m;
    }();
    return mix;
}

class BlockCode : public EachLevel {
protected:
    const BlockKernels& kernels() const { return block_kernels(GetParam()); }

    // Fails at the first frame of [first, first + frames) where the level's
    // dry mix differs from the frame by frame mix, naming the frame and the
    // group whose block code on the level differs there, if one does.
    void expect_mix_matches(int first, int frames, BlockBus& bus) const {
        // What the last mix left must not show through.
        std::memset(&bus, 0x7f, sizeof bus);
        kernels().mix(first, frames, bus);
        const std::vector<MixBus>& expected = frame_by_frame_mix();
        for (int k = 0; k < frames; ++k) {
            const int i = first + k;
            const MixBus& e = expected[static_cast<std::size_t>(i)];
            if (same_bus(bus_frame(bus, k), e)) continue;
            std::string group = "none of the groups' block code differs there";
            const auto probe = std::make_unique<BlockBus>();
            for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) {
                if (first_group_difference(kernels(), g, i, 1, *probe) == i) {
                    group = std::string("the ") + MIX_ORDER[g].name + " group's block code differs there";
                    break;
                }
            }
            ADD_FAILURE() << simd_level_name(GetParam()) << ": the dry mix of [" << first << ", +" << frames
                          << ") differs first at " << where(i) << ": " << values(bus_frame(bus, k), e) << "; "
                          << group;
            return;
        }
    }
};

}  // namespace

TEST(BlockGroups, EachGroupsBlockCodeIsItsStepOnEveryFrame) {
    const BlockKernels& generic = block_kernels(SimdLevel::generic);
    const auto bus = std::make_unique<BlockBus>();
    for (std::size_t g = 0; g < MIX_ORDER.size(); ++g) {
        for (int first = 0; first < TRACK_FRAMES; first += BLOCK_FRAMES) {
            const int frames = std::min(BLOCK_FRAMES, TRACK_FRAMES - first);
            const int i = first_group_difference(generic, g, first, frames, *bus);
            if (i < 0) continue;
            ADD_FAILURE() << MIX_ORDER[g].name << ", generic level: the block code differs from the group step first at "
                          << where(i) << ": " << values(bus_frame(*bus, i - first), group_step(g, i));
            break;
        }
    }
}

TEST_P(BlockCode, DryMixIsEachFramesBusInTheOrderOfTheMix) {
    const auto bus = std::make_unique<BlockBus>();
    // Every block of the track, as the render mixes them.
    for (int first = 0; first < TRACK_FRAMES; first += BLOCK_FRAMES) {
        expect_mix_matches(first, std::min(BLOCK_FRAMES, TRACK_FRAMES - first), *bus);
        if (HasFailure()) return;
    }
    // Stretches that start and end in the middle of a vector, one frame and
    // none.
    struct Stretch {
        int first;
        int frames;
    };
    for (const Stretch s : {Stretch{23625, 1}, Stretch{23620, 11}, Stretch{94497, 7}, Stretch{188990, 33},
                            Stretch{12345, 777}, Stretch{5 * 94500 + 1, 1}, Stretch{600000, 0},
                            Stretch{17 * 94500 - 20, 3000}}) {
        expect_mix_matches(s.first, s.frames, *bus);
    }
}

TEST_P(BlockCode, MasterIsTheFadeAndTheSaturationOfEachFrame) {
    // Through the fade-in, the middle and the fade-out, with values that
    // saturate, a negative zero and tiny ones.
    for (int first : {0, 13000, 1500000, TRACK_FRAMES - 230000, TRACK_FRAMES - 1000}) {
        const int frames = std::min(BLOCK_FRAMES, TRACK_FRAMES - first);
        const auto bus = std::make_unique<BlockBus>();
        for (int k = 0; k < frames; ++k) {
            const auto at = static_cast<std::size_t>(k);
            bus->left[at] = static_cast<float>(k % 97) * 0.05f - 2.0f;
            bus->right[at] = k % 5 == 0 ? -0.0f : static_cast<float>(k) * 1e-30f;
        }
        const auto dry = std::make_unique<BlockBus>(*bus);
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        kernels().master(first, frames, *bus, out.data());
        for (int k = 0; k < frames; ++k) {
            const auto at = static_cast<std::size_t>(k);
            const float g = fade_gain(static_cast<float>(first + k) * SAMPLE_PERIOD);
            ASSERT_TRUE(same_bits(out[2 * at], master_out(g, dry->left[at]))) << "frame " << first + k;
            ASSERT_TRUE(same_bits(out[2 * at + 1], master_out(g, dry->right[at]))) << "frame " << first + k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockCode, ::testing::ValuesIn(ALL_SIMD_LEVELS), simd_level_test_name);
