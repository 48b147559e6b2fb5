// The render. Threads take blocks of frames from a shared counter and mix the
// groups' dry sum (left, right, send) into them; the echo is a recursion, so
// one thread runs it over the blocks in order as they become ready; fade and
// saturation then finish each echoed block on whichever thread is free. Every
// frame goes through the same arithmetic as the sequential loop, so the bytes
// do not depend on the thread count. Each render has an echo of its own.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "synth/ping_pong_delay.h"
#include "synth/render.h"

namespace {

constexpr int BLOCK_FRAMES = 4096;

// The fade-out starts 5 s before the end: 63.571426, exactly.
constexpr float FADE_OUT_START = TRACK_SECONDS - 5.0f;

// The echo of a render that cannot allocate its own; such renders take turns.
PingPongDelay spare_echo;
std::mutex spare_echo_mutex;

// A silent echo at its start for one render: its own on the heap, or, when
// memory is short, the spare, held until the render is done.
class FreshEcho {
public:
    FreshEcho() : own_(new (std::nothrow) PingPongDelay{}) {
        if (!own_) {
            spare_lock_ = std::unique_lock<std::mutex>(spare_echo_mutex);
            ::new (static_cast<void*>(&spare_echo)) PingPongDelay{};
        }
    }
    PingPongDelay& get() { return own_ ? *own_ : spare_echo; }

private:
    std::unique_ptr<PingPongDelay> own_;
    std::unique_lock<std::mutex> spare_lock_;
};

float master_out(float gain, float value) {
    return tanhf(gain * value * 0.78f);
}

int resolve_thread_count(int thread_count) {
    if (thread_count > 0) return thread_count;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void mix_frames(float* mix, float* send, int first, int end) {
    for (int i = first; i < end; ++i) {
        const SongPosition pos = song_position(i);
        MixBus bus{};
        mix_groups(pos, i, bus);
        mix[2 * i] = bus.left;
        mix[2 * i + 1] = bus.right;
        send[i] = bus.send;
    }
}

void echo_frames(PingPongDelay& echo, float* mix, const float* send, int first, int end) {
    for (int i = first; i < end; ++i) {
        MixBus bus{mix[2 * i], mix[2 * i + 1], send[i]};
        ping_pong_step(echo, bus);
        mix[2 * i] = bus.left;
        mix[2 * i + 1] = bus.right;
    }
}

void master_frames(float* mix, int first, int end) {
    for (int i = first; i < end; ++i) {
        const float g = fade_gain(static_cast<float>(i) * SAMPLE_PERIOD);
        mix[2 * i] = master_out(g, mix[2 * i]);
        mix[2 * i + 1] = master_out(g, mix[2 * i + 1]);
    }
}

// The three stages over the blocks of [0, frames). mix_block(first, end)
// fills the dry sum of a block.
template <typename MixBlock>
class BlockPipeline {
public:
    BlockPipeline(float* mix, const float* send, int frames, PingPongDelay& echo, std::atomic<bool>* mixed,
                  const MixBlock& mix_block)
        : mix_(mix), send_(send), frames_(frames), blocks_((frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES),
          echo_(echo), mixed_(mixed), mix_block_(mix_block) {}

    void run(int thread_count) {
        std::vector<std::thread> helpers;
        const int helper_count = std::min(thread_count, blocks_) - 1;
        if (helper_count > 0) helpers.reserve(static_cast<std::size_t>(helper_count));
        for (int k = 0; k < helper_count; ++k) {
            try {
                helpers.emplace_back([this] { work(false); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the ones running take the remaining blocks
            }
        }
        work(true);  // this thread also runs the echo
        for (std::thread& h : helpers) h.join();
    }

private:
    int first_frame(int block) const { return block * BLOCK_FRAMES; }
    int end_frame(int block) const { return std::min(frames_, (block + 1) * BLOCK_FRAMES); }

    void work(bool runs_echo) {
        int echo_block = 0;
        for (;;) {
            if (runs_echo) {
                while (echo_block < blocks_ && mixed_[echo_block].load(std::memory_order_acquire)) {
                    echo_frames(echo_, mix_, send_, first_frame(echo_block), end_frame(echo_block));
                    echoed_.store(++echo_block, std::memory_order_release);
                }
            }
            // Finishing comes first: it frees the blocks the echo has passed.
            int m = next_master_.load(std::memory_order_relaxed);
            if (m < echoed_.load(std::memory_order_acquire)) {
                if (next_master_.compare_exchange_weak(m, m + 1, std::memory_order_relaxed)) {
                    master_frames(mix_, first_frame(m), end_frame(m));
                }
                continue;
            }
            if (next_mix_.load(std::memory_order_relaxed) < blocks_) {
                const int b = next_mix_.fetch_add(1, std::memory_order_relaxed);
                if (b < blocks_) {
                    mix_block_(first_frame(b), end_frame(b));
                    mixed_[b].store(true, std::memory_order_release);
                }
                continue;
            }
            if (m >= blocks_) return;  // every block finished or being finished
            std::this_thread::yield();
        }
    }

    float* mix_;
    const float* send_;
    const int frames_;
    const int blocks_;
    PingPongDelay& echo_;
    std::atomic<bool>* mixed_;
    const MixBlock& mix_block_;
    std::atomic<int> next_mix_{0};
    std::atomic<int> echoed_{0};
    std::atomic<int> next_master_{0};
};

template <typename MixBlock>
bool run_pipeline(float* mix, const float* send, int frames, PingPongDelay& echo, int thread_count,
                  const MixBlock& mix_block) {
    const int blocks = (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
    const auto count = static_cast<std::size_t>(std::max(blocks, 1));
    std::unique_ptr<std::atomic<bool>[]> mixed(new (std::nothrow) std::atomic<bool>[count]);
    if (!mixed) return false;
    for (std::size_t b = 0; b < count; ++b) mixed[b].store(false, std::memory_order_relaxed);
    BlockPipeline<MixBlock> pipeline(mix, send, frames, echo, mixed.get(), mix_block);
    pipeline.run(resolve_thread_count(thread_count));
    return true;
}

// False, with nothing written, when memory is short.
bool render_in_blocks(float* mix, int thread_count) {
    std::unique_ptr<float[]> send(new (std::nothrow) float[TRACK_FRAMES]);
    if (!send) return false;
    float* sends = send.get();
    const auto mix_block = [mix, sends](int first, int end) { mix_frames(mix, sends, first, end); };
    FreshEcho echo;
    return run_pipeline(mix, sends, TRACK_FRAMES, echo.get(), thread_count, mix_block);
}

}  // namespace

float fade_gain(float t) {
    float g = 1.0f;
    if (t < 0.3f) g = t * 3.3333333f;
    if (t > FADE_OUT_START) g = (TRACK_SECONDS - t) * 0.2f;
    return g < 0.0f ? 0.0f : g;
}

void render_track_sequential(StereoBuffer out) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    FreshEcho echo;
    for (int i = 0; i < TRACK_FRAMES; ++i) {
        const SongPosition pos = song_position(i);
        MixBus bus{};
        mix_groups(pos, i, bus);
        ping_pong_step(echo.get(), bus);
        const float g = fade_gain(pos.t);
        out[2 * static_cast<std::size_t>(i)] = master_out(g, bus.left);
        out[2 * static_cast<std::size_t>(i) + 1] = master_out(g, bus.right);
    }
}

void finish_track(StereoBuffer out, std::span<const float> send, int thread_count) {
    assert(out.size() >= 2 * send.size());
    const int frames = static_cast<int>(send.size());
    const auto already_mixed = [](int, int) {};
    FreshEcho echo;
    if (!run_pipeline(out.data(), send.data(), frames, echo.get(), thread_count, already_mixed)) {
        echo_frames(echo.get(), out.data(), send.data(), 0, frames);
        master_frames(out.data(), 0, frames);
    }
}

void render_track(StereoBuffer out) {
    render_track(out, 0);
}

void render_track(StereoBuffer out, int thread_count) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    // Short of memory, one sample at a time: that needs nothing beyond the track.
    if (!render_in_blocks(out.data(), thread_count)) render_track_sequential(out);
}
