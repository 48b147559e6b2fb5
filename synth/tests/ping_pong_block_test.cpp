// The echo over a block against the echo frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ping_pong_delay.h"

namespace {

bool same_bits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(PingPongBlock, EqualsTheEchoFrameByFrameWhereverItsCellsWrap) {
    // Block lengths that cross the end of the ring at either cell, are longer
    // than the stretch where the cells read and written never meet (13152
    // frames), or are a single frame; sends that make the lines recirculate.
    constexpr int disjoint = DELAY_LINE_LENGTH - DELAY_REPEAT_FRAMES;
    const int lengths[] = {1, 4096, disjoint - 1, disjoint, disjoint + 1, DELAY_REPEAT_FRAMES, DELAY_LINE_LENGTH,
                           31000, 7, 4096, 40000, 1, 2, 4096};
    int frames = 0;
    for (int n : lengths) frames += n;
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size()), send(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = i % 5 == 0 ? -0.0f : static_cast<float>(i % 1013) * 1e-3f - 0.5f;
        right[i] = static_cast<float>(i % 777) * -1e-3f;
        send[i] = i % 3001 < 60 ? 0.9f : (i % 11 == 0 ? -0.3f : 0.0f);
    }
    std::vector<float> expected_left = left, expected_right = right;
    const auto by_frame = std::make_unique<PingPongDelay>();
    for (std::size_t i = 0; i < left.size(); ++i) {
        MixBus bus{expected_left[i], expected_right[i], send[i]};
        ping_pong_step(*by_frame, bus);
        expected_left[i] = bus.left;
        expected_right[i] = bus.right;
    }
    const auto by_block = std::make_unique<PingPongDelay>();
    std::size_t first = 0;
    for (int n : lengths) {
        ping_pong_block(*by_block, left.data() + first, right.data() + first, send.data() + first, n);
        first += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(same_bits(left[i], expected_left[i]) && same_bits(right[i], expected_right[i])) << "frame " << i;
    }
    EXPECT_EQ(by_block->counter, by_frame->counter);
    EXPECT_EQ(std::memcmp(by_block.get(), by_frame.get(), sizeof(PingPongDelay)), 0) << "the echoes' states differ";
}
