#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "group_sums.h"
#include "oracle_math.h"
#include "block_kernels.h"
#include "block_pipeline.h"
#include "master.h"
#include "ping_pong_delay.h"
#include "pinned_track.h"
#include "render.h"
#include "reference_track.h"
#include "track_level.h"

namespace {

class Track : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        track_ = new std::vector<float>(TRACK_SAMPLES);
        if (!render_track(StereoBuffer(*track_))) ADD_FAILURE() << "render_track returned false";
    }
    static void TearDownTestSuite() {
        delete track_;
        track_ = nullptr;
    }
    static const std::vector<float>& track() { return *track_; }

private:
    static std::vector<float>* track_;
};

std::vector<float>* Track::track_ = nullptr;

bool same_track(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

TEST_F(Track, FirstFrameIsSilentAndEveryValueIsInRange) {
    EXPECT_EQ(track()[0], 0.0f);
    EXPECT_EQ(track()[1], 0.0f);
    float peak = 0.0f;
    for (float v : track()) {
        ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.3f);  // not silent
    EXPECT_LT(std::fabs(track()[TRACK_SAMPLES - 2]), 1e-5f);
    EXPECT_LT(std::fabs(track()[TRACK_SAMPLES - 1]), 1e-5f);
}

TEST_F(Track, EveryHardwareThreadMatchesTheSequentialLoop) {
    // The loop one sample at a time, which every other render equals bit for bit.
    std::vector<float> sequential(TRACK_SAMPLES, 7.0f);
    render_track_sequential(StereoBuffer(sequential));
    EXPECT_TRUE(same_track(track(), sequential));
}

// Against track(), which the test above holds to the sequential loop; apart
// from it, so that the two run side by side.
TEST_F(Track, OtherThreadCountsAndTwoRendersAtOnceMatch) {
    // Two renders at once, with one and two threads: each has its own echo,
    // so neither disturbs the other.
    std::vector<float> one(TRACK_SAMPLES, 7.0f);
    std::vector<float> two(TRACK_SAMPLES, 7.0f);
    bool two_rendered = false;
    std::thread other([&two, &two_rendered] { two_rendered = render_track(StereoBuffer(two), 2); });
    EXPECT_TRUE(render_track(StereoBuffer(one), 1));
    other.join();
    EXPECT_TRUE(two_rendered);
    EXPECT_TRUE(same_track(one, track())) << "render with 1 thread differs";
    EXPECT_TRUE(same_track(two, track())) << "render with 2 threads differs";

    std::vector<float> three(TRACK_SAMPLES, 7.0f);
    EXPECT_TRUE(render_track(StereoBuffer(three), 3));
    EXPECT_TRUE(same_track(three, track())) << "render with 3 threads differs";
}

// On one thread the blocks come in frame order, at most a second of music
// each, so that a caller can show them as the render's progress (the web
// page does).
TEST_F(Track, OneThreadDeliversTheBlocksInOrder) {
    std::vector<float> streamed(TRACK_SAMPLES, 7.0f);
    std::vector<int> ends;
    EXPECT_TRUE(render_track_blocks(1, [&](int first_frame, std::span<const float> frames) {
        std::copy(frames.begin(), frames.end(), streamed.begin() + 2 * static_cast<std::ptrdiff_t>(first_frame));
        ends.push_back(first_frame + static_cast<int>(frames.size() / 2));
    }));
    EXPECT_TRUE(same_track(streamed, track()));
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), TRACK_FRAMES);
    int previous = 0;
    for (int end : ends) {
        ASSERT_GT(end, previous) << "a block out of order";
        ASSERT_LE(end - previous, SAMPLE_RATE) << "more than a second of music in one block";
        previous = end;
    }
}

TEST_F(Track, MatchesThePlainTranscriptionWhichGivesTheGroupTable) {
    // Caching note frequencies, sharing the pad vibrato, reusing the chord's
    // lowest note and skipping finished stabs must not change a single bit. The
    // transcription calls the oracle's sin, exp, 2^x and tanh, not the
    // synth's own, so this checks those on every call the track makes.
    std::vector<float> reference(TRACK_SAMPLES);
    GroupHashes groups;
    reference_render_track(reference.data(), &groups);
    // The table of the groups' hashes has its independent source here.
    EXPECT_EQ(groups.table(), pinned_group_sums_table())
        << "the plain transcription does not give " << pinned_group_sums_file();
    for (std::size_t k = 0; k < reference.size(); ++k) {
        ASSERT_EQ(std::memcmp(&track()[k], &reference[k], sizeof(float)), 0)
            << "sample " << k << ": " << track()[k] << " against " << reference[k];
    }
}

TEST(PingPongDelay, ImpulseReturnsEveryRepeatOnAlternateChannels) {
    // A send impulse enters the left line at 0.6 and the right at 0.4; each repeat comes DELAY_REPEAT_FRAMES
    // (17718) samples later on the other line, scaled by 0.38 x 0.65 = 0.247.
    const int n = 100;
    const int frames = n + 3 * DELAY_REPEAT_FRAMES + 10;
    std::vector<MixBus> out(static_cast<std::size_t>(frames));
    const auto delay = std::make_unique<PingPongDelay>();
    for (int c = 0; c < frames; ++c) {
        MixBus bus{0.0f, 0.0f, c == n ? 1.0f : 0.0f};
        ping_pong_step(*delay, bus);
        out[static_cast<std::size_t>(c)] = bus;
    }
    const auto at = [&](int c) { return out[static_cast<std::size_t>(c)]; };
    for (int c = 0; c < n + DELAY_REPEAT_FRAMES; ++c) {
        ASSERT_EQ(at(c).left, 0.0f) << c;
        ASSERT_EQ(at(c).right, 0.0f) << c;
    }
    const int first = n + DELAY_REPEAT_FRAMES;
    EXPECT_EQ(at(first).left, 0.6f * 0.3f * 0.25f);
    EXPECT_EQ(at(first).right, 0.4f * 0.3f * 0.25f);
    // The smoothing lets each return fade by 0.7 per sample.
    EXPECT_FLOAT_EQ(at(first + 1).left, 0.6f * 0.3f * 0.7f * 0.25f);

    // Second repeat: what was on the right line is now on the left.
    const int second = n + 2 * DELAY_REPEAT_FRAMES;
    const float smoothing_left_over = at(second - 1).left;
    EXPECT_NEAR(at(second).left - smoothing_left_over * 0.7f, 0.4f * 0.38f * 0.65f * 0.3f * 0.25f, 1e-7f);
    EXPECT_NEAR(at(second).right - at(second - 1).right * 0.7f, 0.6f * 0.38f * 0.65f * 0.3f * 0.25f, 1e-7f);
    const int third = n + 3 * DELAY_REPEAT_FRAMES;
    EXPECT_NEAR(at(third).left - at(third - 1).left * 0.7f, 0.6f * 0.247f * 0.247f * 0.3f * 0.25f, 1e-8f);
}

namespace {

// The echo and the master stages of the render over a given dry mix and
// send, in place: the block pipeline with the chosen level's master code, as
// render_track runs them. False when memory is short.
bool finish_in_blocks(std::vector<float>& mix, const std::vector<float>& send, int threads) {
    float* dry = mix.data();
    const BlockKernels& kernels = block_kernels(chosen_track_level());
    BlockStages stages;
    stages.mix = [dry, &send](int first, int count, BlockBus& bus) {
        for (int k = 0; k < count; ++k) {
            const auto i = static_cast<std::size_t>(first + k);
            bus.left[k] = dry[2 * i];
            bus.right[k] = dry[2 * i + 1];
            bus.send[k] = send[i];
        }
    };
    stages.finish = [dry, &kernels](int first, int count, BlockSlot& slot) {
        kernels.master(first, count, slot.bus, dry + 2 * static_cast<std::ptrdiff_t>(first));
    };
    const auto echo = std::make_unique<PingPongDelay>();
    return run_block_pipeline(static_cast<int>(send.size()), threads, 2 * threads + 8, *echo, stages);
}

}  // namespace

TEST(EchoAndMaster, SilenceStaysExactlyZero) {
    const int frames = 2 * DELAY_REPEAT_FRAMES + 5000;
    std::vector<float> mix(2 * static_cast<std::size_t>(frames), 0.0f);
    const std::vector<float> send(static_cast<std::size_t>(frames), 0.0f);
    ASSERT_TRUE(finish_in_blocks(mix, send, 4));
    for (float v : mix) ASSERT_EQ(v, 0.0f);
}

TEST(EchoAndMaster, AppliesFadeAndSaturation) {
    const int frames = 30000;
    std::vector<float> mix(2 * static_cast<std::size_t>(frames), 2.0f);
    const std::vector<float> send(static_cast<std::size_t>(frames), 0.0f);
    ASSERT_TRUE(finish_in_blocks(mix, send, 3));
    EXPECT_EQ(mix[0], 0.0f);  // gain 0 at t = 0
    // In the fade-in; the saturation is the correctly rounded tanh.
    const float g = fade_gain(10000.0f * SAMPLE_PERIOD);
    EXPECT_EQ(mix[20000], oracle_tanh(g * 2.0f * 0.78f));
    EXPECT_EQ(mix[2 * 29999 + 1], oracle_tanh(2.0f * 0.78f));  // past the fade-in
}

namespace {

// Echo, fade and saturation one frame at a time, as the plain loop does them.
std::vector<float> finished_frame_by_frame(std::vector<float> mix, const std::vector<float>& send) {
    const auto echo = std::make_unique<PingPongDelay>();
    for (std::size_t i = 0; i < send.size(); ++i) {
        MixBus bus{mix[2 * i], mix[2 * i + 1], send[i]};
        ping_pong_step(*echo, bus);
        const float g = fade_gain(static_cast<float>(i) * SAMPLE_PERIOD);
        mix[2 * i] = oracle_tanh(g * bus.left * 0.78f);
        mix[2 * i + 1] = oracle_tanh(g * bus.right * 0.78f);
    }
    return mix;
}

}  // namespace

TEST(EchoAndMaster, MoreThreadsThanBlocksOrASingleBlockEndAndMatchThePlainLoop) {
    struct Case {
        int frames;
        int threads;
    };
    // Blocks are 4096 frames: 20000 frames are five blocks, the last short,
    // and long enough for the echo's first repeat (17718 frames) to return.
    const Case cases[] = {{20000, 64}, {20000, 6}, {4096, 15}, {1000, 8}, {1, 3}, {0, 4}};
    for (const Case& c : cases) {
        const auto frames = static_cast<std::size_t>(c.frames);
        std::vector<float> mix(2 * frames);
        std::vector<float> send(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            mix[2 * i] = sinf(static_cast<float>(i) * 0.01f) * 0.7f;
            mix[2 * i + 1] = sinf(static_cast<float>(i) * 0.013f) * 0.6f;
            send[i] = i % 3000 < 40 ? 0.9f : 0.0f;
        }
        const std::vector<float> expected = finished_frame_by_frame(mix, send);
        ASSERT_TRUE(finish_in_blocks(mix, send, c.threads));
        EXPECT_TRUE(same_track(mix, expected)) << c.frames << " frames on " << c.threads << " threads";
    }
}
