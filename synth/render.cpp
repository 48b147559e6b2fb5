// The render: the groups' dry mix for blocks of frames on every hardware
// thread, then the echo over the whole track in order (it is a recursion),
// then fade and saturation in parallel again. Every frame is computed by the
// same arithmetic as a plain per-sample loop, so the bytes do not depend on
// the thread count.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "synth/ping_pong_delay.h"
#include "synth/render.h"

namespace {

constexpr int BLOCK_FRAMES = 4096;
constexpr int BLOCK_COUNT = (TRACK_FRAMES + BLOCK_FRAMES - 1) / BLOCK_FRAMES;

float master_out(float gain, float value) {
    return tanhf(gain * value * 0.78f);
}

// Runs work(first, end) over all blocks of the track; blocks come from a shared
// counter so that busy and quiet sections balance across threads.
template <typename Work>
void for_each_block(int thread_count, const Work& work) {
    std::atomic<int> next_block{0};
    auto worker = [&] {
        for (int b = next_block.fetch_add(1); b < BLOCK_COUNT; b = next_block.fetch_add(1)) {
            const int first = b * BLOCK_FRAMES;
            work(first, std::min(first + BLOCK_FRAMES, TRACK_FRAMES));
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(thread_count - 1));
    for (int k = 1; k < thread_count; ++k) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones running take the remaining blocks
        }
    }
    worker();
    for (std::thread& h : helpers) h.join();
}

void render_sequential(float* out) {
    ping_pong_reset();
    for (int i = 0; i < TRACK_FRAMES; ++i) {
        const SongPosition pos = song_position(i);
        MixBus bus{};
        mix_groups(pos, i, bus);
        ping_pong_step(bus);
        const float g = fade_gain(pos.t);
        out[2 * i] = master_out(g, bus.left);
        out[2 * i + 1] = master_out(g, bus.right);
    }
}

}  // namespace

void render_track(StereoBuffer out) {
    render_track(out, 0);
}

void render_track(StereoBuffer out, int thread_count) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    if (thread_count <= 0) thread_count = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    float* frames = out.data();

    std::unique_ptr<float[]> send(new (std::nothrow) float[TRACK_FRAMES]);
    if (!send) {
        render_sequential(frames);  // needs no memory beyond the track
        return;
    }

    for_each_block(thread_count, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const SongPosition pos = song_position(i);
            MixBus bus{};
            mix_groups(pos, i, bus);
            frames[2 * i] = bus.left;
            frames[2 * i + 1] = bus.right;
            send[static_cast<std::size_t>(i)] = bus.send;
        }
    });

    ping_pong_reset();
    for (int i = 0; i < TRACK_FRAMES; ++i) {
        MixBus bus{frames[2 * i], frames[2 * i + 1], send[static_cast<std::size_t>(i)]};
        ping_pong_step(bus);
        frames[2 * i] = bus.left;
        frames[2 * i + 1] = bus.right;
    }

    for_each_block(thread_count, [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const float g = fade_gain(static_cast<float>(i) * SAMPLE_PERIOD);
            frames[2 * i] = master_out(g, frames[2 * i]);
            frames[2 * i + 1] = master_out(g, frames[2 * i + 1]);
        }
    });
}
