// Implements the render's entry points: the track into a buffer or block by
// block, on the block pipeline with one vector level's block code, and the
// frame by frame loop that all of them equal bit for bit.
#include "render.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#include "block_kernels.h"
#include "block_pipeline.h"
#include "float_environment.h"
#include "master.h"
#include "ping_pong_delay.h"
#include "track_level.h"

namespace {

int resolve_thread_count(int thread_count) {
    if (thread_count > 0) return thread_count;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Returns the blocks in flight: two per thread and a few more, so that a
// thread held up in its block, as on a busy machine, seldom keeps the others
// from going on, while the memory stays at a few megabytes (80 KB a block).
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
// done, when memory is short even for the echo and one block.
template <typename Finish>
bool render_in_blocks(int thread_count, const BlockKernels& kernels, float* out, const Finish& finish) {
    const std::unique_ptr<PingPongDelay> echo(new (std::nothrow) PingPongDelay{});
    if (!echo) return false;
    const int threads = resolve_thread_count(thread_count);
    BlockStages stages;
    stages.mix = kernels.mix;
    stages.finish = [&kernels, out, &finish](int first, int frames, BlockSlot& slot) {
        float* frames_out = out != nullptr ? out + 2 * static_cast<std::ptrdiff_t>(first) : slot.frames;
        kernels.master(first, frames, slot.bus, frames_out);
        finish(first, frames, frames_out);
    };
    return run_block_pipeline(TRACK_FRAMES, threads, slot_count(threads), *echo, stages);
}

}  // namespace

void render_track_sequential(StereoBuffer out) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    const DefaultFloatEnvironment float_environment;
    const auto echo = std::make_unique<PingPongDelay>();
    render_frames_in_order(*echo, 0, TRACK_FRAMES, out.data());
}

SimdLevel render_level(SimdLevel level) {
    return block_kernels(level).level;
}

bool render_track(StereoBuffer out) {
    return render_track(out, 0);
}

bool render_track(StereoBuffer out, int thread_count) {
    return render_track(out, thread_count, chosen_track_level());
}

bool render_track(StereoBuffer out, int thread_count, SimdLevel level) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    return render_in_blocks(thread_count, block_kernels(level), out.data(), [](int, int, const float*) {});
}

bool render_track_blocks(int thread_count, const BlockSink& sink) {
    return render_track_blocks(thread_count, sink, chosen_track_level());
}

bool render_track_blocks(int thread_count, const BlockSink& sink, SimdLevel level) {
    const auto deliver = [&sink](int first, int frames, const float* samples) {
        sink(first, std::span<const float>(samples, 2 * static_cast<std::size_t>(frames)));
    };
    return render_in_blocks(thread_count, block_kernels(level), nullptr, deliver);
}
