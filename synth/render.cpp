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

float master_out(float gain, float value) {
    return tanhf(gain * value * 0.78f);
}

// Runs work(first, end) over blocks of frames [0, frames); blocks come from a
// shared counter so that busy and quiet sections balance across threads.
template <typename Work>
void for_each_block(int frames, int thread_count, const Work& work) {
    const int block_count = (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    std::atomic<int> next_block{0};
    auto worker = [&] {
        for (int b = next_block.fetch_add(1); b < block_count; b = next_block.fetch_add(1)) {
            const int first = b * BLOCK_FRAMES;
            work(first, std::min(first + BLOCK_FRAMES, frames));
        }
    };
    std::vector<std::thread> helpers;
    const int helper_count = std::min(thread_count, block_count) - 1;
    if (helper_count > 0) helpers.reserve(static_cast<std::size_t>(helper_count));
    for (int k = 0; k < helper_count; ++k) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // fewer threads: the ones running take the remaining blocks
        }
    }
    worker();
    for (std::thread& h : helpers) h.join();
}

int resolve_thread_count(int thread_count) {
    if (thread_count > 0) return thread_count;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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

void render_dry_mix(StereoBuffer out, std::span<float> send, int thread_count) {
    const int frames = static_cast<int>(send.size());
    assert(out.size() >= 2 * send.size());
    float* dry = out.data();
    for_each_block(frames, resolve_thread_count(thread_count), [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const SongPosition pos = song_position(i);
            MixBus bus{};
            mix_groups(pos, i, bus);
            dry[2 * i] = bus.left;
            dry[2 * i + 1] = bus.right;
            send[static_cast<std::size_t>(i)] = bus.send;
        }
    });
}

void finish_track(StereoBuffer out, std::span<const float> send, int thread_count) {
    const int frames = static_cast<int>(send.size());
    assert(out.size() >= 2 * send.size());
    float* mix = out.data();

    ping_pong_reset();
    for (int i = 0; i < frames; ++i) {
        MixBus bus{mix[2 * i], mix[2 * i + 1], send[static_cast<std::size_t>(i)]};
        ping_pong_step(bus);
        mix[2 * i] = bus.left;
        mix[2 * i + 1] = bus.right;
    }

    for_each_block(frames, resolve_thread_count(thread_count), [&](int first, int end) {
        for (int i = first; i < end; ++i) {
            const float g = fade_gain(static_cast<float>(i) * SAMPLE_PERIOD);
            mix[2 * i] = master_out(g, mix[2 * i]);
            mix[2 * i + 1] = master_out(g, mix[2 * i + 1]);
        }
    });
}

void render_track(StereoBuffer out) {
    render_track(out, 0);
}

void render_track(StereoBuffer out, int thread_count) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    std::unique_ptr<float[]> send(new (std::nothrow) float[TRACK_FRAMES]);
    if (!send) {
        render_sequential(out.data());  // needs no memory beyond the track
        return;
    }
    const std::span<float> sends(send.get(), TRACK_FRAMES);
    render_dry_mix(out, sends, thread_count);
    finish_track(out, sends, thread_count);
}
