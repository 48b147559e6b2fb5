// Implements the render's entry points: the track into a buffer or block by
// block, on the block pipeline with one vector level's block code, and the
// frame by frame loop that all of them equal bit for bit.
#include "render.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "block_kernels.h"
#include "block_pipeline.h"
#include "float_environment.h"
#include "master.h"
#include "ping_pong_delay.h"
#include "track_level.h"

namespace {

// spare_echo serves a render that cannot allocate its own echo; such renders
// take turns.
// The echo is constant-initialised, so no guard is tested when a render takes
// it. The mutex is too where the thread library allows (glibc); mingw-w64's
// is initialised before main, which a namespace-scope object needs no guard for.
constinit PingPongDelay spare_echo{};
std::mutex spare_echo_mutex;

// FrameBlock holds the interleaved frames of one block for a render that
// finishes its blocks
// one at a time when memory is short: its own on the heap or, when even that
// is short, the spare, held until the render is done. Never on the stack,
// which may be smaller than a block (32 KB).
constinit float spare_frames[2 * BLOCK_FRAMES]{};
std::mutex spare_frames_mutex;

class FrameBlock {
public:
    FrameBlock() : own_(new (std::nothrow) float[2 * BLOCK_FRAMES]) {
        if (!own_) spare_lock_ = std::unique_lock<std::mutex>(spare_frames_mutex);
    }
    float* get() { return own_ ? own_.get() : spare_frames; }

private:
    std::unique_ptr<float[]> own_;
    std::unique_lock<std::mutex> spare_lock_;
};

// FreshEcho gives one render a silent echo at its start: its own on the heap,
// or, when memory is short, the spare, held until the render is done.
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

int resolve_thread_count(int thread_count) {
    if (thread_count > 0) return thread_count;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Returns the blocks in flight: two per thread and a few more, so that a thread held up
// in its block, as on a busy machine, seldom keeps the others from going on,
// while the memory stays at a few megabytes (80 KB a block).
int slot_count(int threads) {
    return 2 * threads + 8;
}

// Renders frames [first, first + frames) one at a time with the echo,
// interleaved into out.
void render_frames_in_order(PingPongDelay& echo, int first, int frames, float* out) {
    for (int k = 0; k < frames; ++k) {
        const int i = first + k;
        const SongPosition pos = song_position(i);
        MixBus bus{};
        mix_groups(pos, i, bus);
        ping_pong_step(echo, bus);
        const float g = fade_gain(pos.t);
        out[2 * k] = master_out(g, bus.left);
        out[2 * k + 1] = master_out(g, bus.right);
    }
}

// Renders the track through the block pipeline and hands each block to
// finish(first, frames, slot) once its frames are mastered in place: into out
// when out is given, else into the slot's frames. Returns false, with nothing
// done, when memory is short.
template <typename Finish>
bool render_in_blocks(int thread_count, const BlockKernels& kernels, float* out, const Finish& finish) {
    const int threads = resolve_thread_count(thread_count);
    BlockStages stages;
    stages.mix = kernels.mix;
    stages.finish = [&kernels, out, &finish](int first, int frames, BlockSlot& slot) {
        float* frames_out = out != nullptr ? out + 2 * static_cast<std::ptrdiff_t>(first) : slot.frames;
        kernels.master(first, frames, slot.bus, frames_out);
        finish(first, frames, frames_out);
    };
    FreshEcho echo;
    return run_block_pipeline(TRACK_FRAMES, threads, slot_count(threads), echo.get(), stages);
}

}  // namespace

void render_track_sequential(StereoBuffer out) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    const DefaultFloatEnvironment float_environment;
    FreshEcho echo;
    render_frames_in_order(echo.get(), 0, TRACK_FRAMES, out.data());
}

SimdLevel render_level(SimdLevel level) {
    return block_kernels(level).level;
}

void render_track(StereoBuffer out) {
    render_track(out, 0);
}

void render_track(StereoBuffer out, int thread_count) {
    render_track(out, thread_count, chosen_track_level());
}

void render_track(StereoBuffer out, int thread_count, SimdLevel level) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    const auto done = [](int, int, const float*) {};
    // Short of memory, one sample at a time: that needs nothing beyond the track.
    if (!render_in_blocks(thread_count, block_kernels(level), out.data(), done)) render_track_sequential(out);
}

void render_track_blocks(int thread_count, const BlockSink& sink) {
    render_track_blocks(thread_count, sink, chosen_track_level());
}

void render_track_blocks(int thread_count, const BlockSink& sink, SimdLevel level) {
    const auto deliver = [&sink](int first, int frames, const float* samples) {
        sink(first, std::span<const float>(samples, 2 * static_cast<std::size_t>(frames)));
    };
    if (render_in_blocks(thread_count, block_kernels(level), nullptr, deliver)) return;
    // Short of memory: the frame by frame loop, one block at a time.
    const DefaultFloatEnvironment float_environment;
    FreshEcho echo;
    FrameBlock block;
    for (int first = 0; first < TRACK_FRAMES; first += BLOCK_FRAMES) {
        const int frames = std::min(BLOCK_FRAMES, TRACK_FRAMES - first);
        render_frames_in_order(echo.get(), first, frames, block.get());
        deliver(first, frames, block.get());
    }
}
