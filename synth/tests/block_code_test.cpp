// The block code of each vector level against the frame by frame code it
// stands for: the groups' dry mix, the master stages and the echo.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "block_kernels.h"
#include "float_math.h"
#include "mix_bus.h"
#include "render.h"
#include "simd_levels.h"

namespace {

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class BlockCode : public ::testing::TestWithParam<SimdLevel> {
protected:
    void SetUp() override {
        if (render_level(GetParam()) != GetParam()) {
            GTEST_SKIP() << simd_level_name(GetParam()) << ": not built for or not run by this processor";
        }
    }
    const BlockKernels& kernels() const { return block_kernels(GetParam()); }
};

}  // namespace

TEST_P(BlockCode, DryMixIsEachFramesBusInTheOrderOfTheMix) {
    constexpr int LAST_BLOCK_FIRST = (TRACK_FRAMES - 1) / BLOCK_FRAMES * BLOCK_FRAMES;
    // Frames where every group plays, where only the bed does, where the lead
    // rests, beats that fall on a sample, a bar and a section change, stretches
    // that start and end in the middle of a vector, one frame, none, and the
    // short last block of the track.
    struct Stretch {
        int first;
        int frames;
    };
    const Stretch stretches[] = {
        {4 * 94500, BLOCK_FRAMES}, {0, BLOCK_FRAMES},    {14 * 94500 + 3000, BLOCK_FRAMES}, {23625, 1},
        {23620, 11},               {94497, 7},           {188990, 33},                      {12345, 777},
        {5 * 94500 + 1, 1},        {600000, 0},          {LAST_BLOCK_FIRST, TRACK_FRAMES - LAST_BLOCK_FIRST},
        {17 * 94500 - 20, 3000},
    };
    const auto bus = std::make_unique<BlockBus>();
    for (const Stretch& s : stretches) {
        // What the last render left must not show through.
        std::memset(bus.get(), 0x7f, sizeof *bus);
        kernels().mix(s.first, s.frames, *bus);
        for (int k = 0; k < s.frames; ++k) {
            const int i = s.first + k;
            MixBus expected{};
            mix_groups(song_position(i), i, expected);
            const auto at = static_cast<std::size_t>(k);
            ASSERT_TRUE(same_bits(bus->left[at], expected.left) && same_bits(bus->right[at], expected.right) &&
                        same_bits(bus->send[at], expected.send))
                << "frame " << i << " of [" << s.first << ", +" << s.frames << "): " << bus->left[at] << " "
                << bus->right[at] << " " << bus->send[at] << " against " << expected.left << " " << expected.right
                << " " << expected.send;
        }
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
            ASSERT_TRUE(same_bits(out[2 * at], float_tanh(g * dry->left[at] * 0.78f))) << "frame " << first + k;
            ASSERT_TRUE(same_bits(out[2 * at + 1], float_tanh(g * dry->right[at] * 0.78f))) << "frame " << first + k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockCode, ::testing::ValuesIn(ALL_SIMD_LEVELS), simd_level_test_name);
