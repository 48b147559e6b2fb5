// The render on every vector level, thread count and interface against the
// frame by frame loop.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "block_bus.h"
#include "render.h"
#include "simd_levels.h"
#include "track_level.h"

namespace {

// The frame by frame loop's track, once per process.
const std::vector<float>& sequential_track() {
    // The first call renders the track and later calls return a reference to the same vector, so
    // the floating-point settings in force at that first call are the ones the reference is made
    // with.
    static const std::vector<float> track = [] {
        std::vector<float> t(TRACK_SAMPLES, 7.0f);
        render_track_sequential(StereoBuffer(t));
        return t;
    }();
    return track;
}

// Names the first frame where track a differs from track b, and the
// channel and values there; empty when they are the same bit for bit.
std::string track_difference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return "a track of " + std::to_string(a.size()) + " samples, not " + std::to_string(b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        // Comparing bytes rather than using == tells -0.0 from 0.0 and lets a NaN match one with
        // the same bits.
        if (std::memcmp(&a[k], &b[k], sizeof(float)) == 0) continue;
        std::ostringstream s;
        s.precision(9);
        // Samples are interleaved, left first: k = 5 is the right channel of frame 2.
        s << "frame " << k / 2 << " (" << (k % 2 == 0 ? "left" : "right") << ") differs first: " << a[k]
          << " against " << b[k];
        return s.str();
    }
    return "";
}

// hardware_concurrency may return 0 when the count is unknown; the result here is at least 1.
int hardware_threads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The track that render_track_blocks delivers, and whether every block came
// once, whole and nothing else.
struct Delivered {
    // A sample that no block delivers keeps 7.0f and so shows up in the comparison unless the
    // reference holds exactly that value.
    std::vector<float> track = std::vector<float>(TRACK_SAMPLES, 7.0f);
    bool each_block_once = true;
};

Delivered render_in_blocks(int threads, SimdLevel level) {
    Delivered d;
    // Rounds up so that a short last block is counted: 10 frames in blocks of 4 would give (10 +
    // 3) / 4 = 3.
    const int blocks = (TRACK_FRAMES + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    std::vector<int> deliveries(static_cast<std::size_t>(blocks), 0);
    std::mutex mutex;
    render_track_blocks(
        threads,
        [&](int first, std::span<const float> frames) {
            // One lock covers the counts, the flag and the copy, so deliveries from several render
            // threads cannot race on them.
            const std::lock_guard<std::mutex> lock(mutex);
            const bool block_start = first >= 0 && first < TRACK_FRAMES && first % BLOCK_FRAMES == 0;
            const auto size = 2 * static_cast<std::size_t>(std::min(BLOCK_FRAMES, TRACK_FRAMES - first));
            // Both checks come before the count and the copy, because a wrong start or size would
            // index outside deliveries or the track.
            if (!block_start || frames.size() != size) {
                d.each_block_once = false;
                return;
            }
            ++deliveries[static_cast<std::size_t>(first / BLOCK_FRAMES)];
            std::memcpy(&d.track[2 * static_cast<std::size_t>(first)], frames.data(), frames.size_bytes());
        },
        level);
    // A block that never came counts 0 and a repeated one 2 or more; either clears the flag, and a
    // flag cleared during delivery stays cleared.
    for (int n : deliveries) d.each_block_once = d.each_block_once && n == 1;
    return d;
}

class RenderLevel : public EachLevel {};

}  // namespace

TEST_P(RenderLevel, EveryThreadCountMatchesTheSequentialLoop) {
    for (int threads : {1, 2, 3, hardware_threads()}) {
        std::vector<float> track(TRACK_SAMPLES, 7.0f);
        render_track(StereoBuffer(track), threads, GetParam());
        EXPECT_EQ(track_difference(track, sequential_track()), "") << threads << " threads";
    }
}

TEST_P(RenderLevel, BlocksArriveOnceEachAndMatchTheSequentialLoop) {
    for (int threads : {1, hardware_threads()}) {
        const Delivered d = render_in_blocks(threads, GetParam());
        EXPECT_TRUE(d.each_block_once) << threads << " threads";
        EXPECT_EQ(track_difference(d.track, sequential_track()), "") << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RenderLevel, ::testing::ValuesIn(ALL_SIMD_LEVELS), simd_level_test_name);

TEST(RenderEnvironment, ACallersRoundingAndFlushToZeroDoNotReachTheRender) {
    // Taken before the rounding changes: if this test runs first or alone, this call is what
    // renders the reference.
    const std::vector<float>& expected = sequential_track();
    std::vector<float> threaded(TRACK_SAMPLES, 7.0f), sequential(TRACK_SAMPLES, 7.0f);
    std::fesetround(FE_UPWARD);
#if defined(__SSE__)
    // Flush-to-zero and denormals-are-zero too; the render's threads start
    // with this thread's settings.
    const unsigned flush_to_zero = 0x8040;
    _mm_setcsr(_mm_getcsr() | flush_to_zero);
#endif
    render_track(StereoBuffer(threaded), 3);
    const Delivered blocks = render_in_blocks(2, chosen_track_level());
    render_track_sequential(StereoBuffer(sequential));
    const int rounding_after = std::fegetround();
#if defined(__SSE__)
    // Both bits must still be set; if just one survived, the masked value would differ from
    // 0x8040.
    const bool flushing_after = (_mm_getcsr() & flush_to_zero) == flush_to_zero;
    _mm_setcsr(_mm_getcsr() & ~flush_to_zero);
#else
    const bool flushing_after = true;
#endif
    // The modes were read above, before this reset, and the expectations come after it, so they
    // and later tests run with rounding to nearest.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(track_difference(threaded, expected), "") << "render_track on 3 threads";
    EXPECT_EQ(track_difference(blocks.track, expected), "") << "render_track_blocks on 2 threads";
    EXPECT_EQ(track_difference(sequential, expected), "") << "render_track_sequential";
    EXPECT_EQ(rounding_after, FE_UPWARD) << "the caller's rounding was not restored";
    EXPECT_TRUE(flushing_after) << "the caller's flush-to-zero was not restored";
}
