// The render. Threads take blocks of frames in order and mix the groups' dry
// sum (left, right, send) into them; the echo is a recursion, so it runs over
// the blocks in order as they become ready, one thread at a time; fade and
// saturation then finish each echoed block on whichever thread is free. Every
// frame goes through the same arithmetic as the sequential loop, so the bytes
// do not depend on the thread count. Each render has an echo of its own.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "float_math.h"
#include "ping_pong_delay.h"
#include "render.h"

namespace {

constexpr int BLOCK_FRAMES = 4096;

// The fade-out starts 5 s before the end: 63.571426, exactly.
constexpr float FADE_OUT_START = TRACK_SECONDS - 5.0f;

// The echo of a render that cannot allocate its own; such renders take turns.
// The echo is constant-initialised, so no guard is tested when a render takes
// it. The mutex is too where the thread library allows (glibc); mingw-w64's
// is initialised before main, which a namespace-scope object needs no guard for.
constinit PingPongDelay spare_echo{};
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
    return float_tanh(gain * value * 0.78f);
}

int resolve_thread_count(int thread_count) {
    if (thread_count > 0) return thread_count;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The dry sum of frames [first, end): left and right into mix, the echo send
// into send, which holds the block's frames from first on.
void mix_frames(float* mix, float* send, int first, int end) {
    for (int i = first; i < end; ++i) {
        const SongPosition pos = song_position(i);
        MixBus bus{};
        mix_groups(pos, i, bus);
        mix[2 * i] = bus.left;
        mix[2 * i + 1] = bus.right;
        send[i - first] = bus.send;
    }
}

// The echo over frames [first, end); send as in mix_frames.
void echo_frames(PingPongDelay& echo, float* mix, const float* send, int first, int end) {
    for (int i = first; i < end; ++i) {
        MixBus bus{mix[2 * i], mix[2 * i + 1], send[i - first]};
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

// Counters and flags of the pipeline sit on cache lines of their own: each is
// written by one thread at a time while the others poll theirs, and on a
// shared line every write would stall the readers of its neighbours.
constexpr std::size_t CACHE_LINE_BYTES = 64;

struct alignas(CACHE_LINE_BYTES) PipelineCounter {
    std::atomic<int> value{0};
};

// The send of one block between its mix and its echo. The render keeps a ring
// of these rather than the send of the whole track: 12 MB fewer to fault in,
// and the ring stays in cache.
struct alignas(CACHE_LINE_BYTES) SendSlot {
    float frames[BLOCK_FRAMES];
};

// The three stages over the blocks of [0, frames).
// - mix_block(b, first, end) fills the dry sum of block b and the send that
//   send_of(b) then returns; send_slots blocks of send fit at a time, so a
//   block is mixed only once the echo has passed the block send_slots before.
// - The echo is a recursion: one thread at a time runs it over the mixed
//   blocks in order, whichever thread mixed the block it waits for.
// - Fade and saturation finish each echoed block on whichever thread is free.
// A thread with nothing to do sleeps until the echo passes another block (a
// condition variable; std::atomic::wait spins before it sleeps, and without a
// futex, as on Windows, GCC 12's can miss a wake-up): idle threads use no
// processor time, and they wake as soon as there is a block to finish or a
// slot to mix into.
template <typename MixBlock, typename SendOf>
class BlockPipeline {
public:
    BlockPipeline(float* mix, int frames, PingPongDelay& echo, PipelineCounter* mixed, int send_slots,
                  const MixBlock& mix_block, const SendOf& send_of, RenderProgress progress)
        : mix_(mix), frames_(frames), blocks_((frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES), echo_(echo),
          mixed_(mixed), send_slots_(send_slots), mix_block_(mix_block), send_of_(send_of), report_(progress) {}

    void run(int thread_count) {
        std::vector<std::thread> helpers;
        const int helper_count = std::min(thread_count, blocks_) - 1;
        if (helper_count > 0) helpers.reserve(static_cast<std::size_t>(helper_count));
        for (int k = 0; k < helper_count; ++k) {
            try {
                helpers.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads: the ones running take the remaining blocks
            }
        }
        work();
        for (std::thread& h : helpers) h.join();
    }

private:
    int first_frame(int block) const { return block * BLOCK_FRAMES; }
    int end_frame(int block) const { return std::min(frames_, (block + 1) * BLOCK_FRAMES); }

    void work() {
        for (;;) {
            const int echoed = echoed_.value.load(std::memory_order_acquire);
            // Finishing comes first: it is what the end of the render waits for.
            int m = next_master_.value.load(std::memory_order_relaxed);
            if (m < echoed) {
                if (next_master_.value.compare_exchange_weak(m, m + 1, std::memory_order_relaxed)) {
                    master_frames(mix_, first_frame(m), end_frame(m));
                    report_finished(end_frame(m) - first_frame(m));
                }
                continue;
            }
            int b = next_mix_.value.load(std::memory_order_relaxed);
            if (b < blocks_ && b < echoed + send_slots_) {
                if (next_mix_.value.compare_exchange_weak(b, b + 1, std::memory_order_relaxed)) {
                    mix_block_(b, first_frame(b), end_frame(b));
                    mixed_[b].value.store(1, std::memory_order_seq_cst);
                    run_echo();
                }
                continue;
            }
            if (m >= blocks_) return;  // every block finished or being finished
            std::unique_lock<std::mutex> lock(progress_mutex_);
            progress_.wait(lock, [&] { return echoed_.value.load(std::memory_order_acquire) != echoed; });
        }
    }

    void report_finished(int frames) {
        if (report_.report == nullptr) return;
        const int done = finished_frames_.value.fetch_add(frames, std::memory_order_relaxed) + frames;
        report_.report(report_.context, done);
    }

    // Runs the echo over the blocks that are mixed, unless another thread is
    // running it; that one then also takes the block just mixed.
    void run_echo() {
        for (;;) {
            if (echo_running_.value.exchange(1, std::memory_order_seq_cst) != 0) return;
            int e = echoed_.value.load(std::memory_order_relaxed);
            while (e < blocks_ && mixed_[e].value.load(std::memory_order_acquire) != 0) {
                echo_frames(echo_, mix_, send_of_(e), first_frame(e), end_frame(e));
                echoed_.value.store(++e, std::memory_order_seq_cst);
                // Taking the mutex orders the store before any sleeper's last
                // look at the count: it sees the new value or gets the notify.
                { const std::lock_guard<std::mutex> lock(progress_mutex_); }
                progress_.notify_all();
            }
            echo_running_.value.store(0, std::memory_order_seq_cst);
            // A block mixed between the check above and the store found the
            // echo running and left itself to this thread: look once more.
            if (e >= blocks_ || mixed_[e].value.load(std::memory_order_seq_cst) == 0) return;
        }
    }

    float* mix_;
    const int frames_;
    const int blocks_;
    PingPongDelay& echo_;
    PipelineCounter* mixed_;  // per block: 1 once its dry sum is in
    const int send_slots_;
    const MixBlock& mix_block_;
    const SendOf& send_of_;
    const RenderProgress report_;
    PipelineCounter finished_frames_;  // for report_ alone
    PipelineCounter next_mix_;
    PipelineCounter echo_running_;  // 1 while a thread runs the echo
    PipelineCounter echoed_;        // blocks the echo has passed
    PipelineCounter next_master_;
    std::mutex progress_mutex_;
    std::condition_variable progress_;
};

int block_count(int frames) {
    return (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
}

template <typename MixBlock, typename SendOf>
bool run_pipeline(float* mix, int frames, PingPongDelay& echo, int thread_count, int send_slots,
                  const MixBlock& mix_block, const SendOf& send_of, RenderProgress progress) {
    const auto count = static_cast<std::size_t>(std::max(block_count(frames), 1));
    std::unique_ptr<PipelineCounter[]> mixed(new (std::nothrow) PipelineCounter[count]);
    if (!mixed) return false;
    BlockPipeline<MixBlock, SendOf> pipeline(mix, frames, echo, mixed.get(), send_slots, mix_block, send_of,
                                             progress);
    pipeline.run(thread_count);
    return true;
}

// False, with nothing written, when memory is short.
bool render_in_blocks(float* mix, int thread_count, RenderProgress progress) {
    const int threads = resolve_thread_count(thread_count);
    // Room for eight blocks a thread, and at least 64 (1 MB), between mix and
    // echo: a thread held up in its block, as on a busy machine, seldom keeps
    // the others from going on.
    const int slots = std::min(block_count(TRACK_FRAMES), std::max(64, 8 * threads));
    std::unique_ptr<SendSlot[]> ring(new (std::nothrow) SendSlot[static_cast<std::size_t>(slots)]);
    if (!ring) return false;
    SendSlot* sends = ring.get();
    const auto slot = [sends, slots](int b) { return sends[b % slots].frames; };
    const auto mix_block = [mix, &slot](int b, int first, int end) { mix_frames(mix, slot(b), first, end); };
    const auto send_of = [&slot](int b) -> const float* { return slot(b); };
    FreshEcho echo;
    return run_pipeline(mix, TRACK_FRAMES, echo.get(), threads, slots, mix_block, send_of, progress);
}

void render_sequential(StereoBuffer out, RenderProgress progress) {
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
        const int done = i + 1;
        if (progress.report != nullptr && (done % BLOCK_FRAMES == 0 || done == TRACK_FRAMES)) {
            progress.report(progress.context, done);
        }
    }
}

}  // namespace

float fade_gain(float t) {
    float g = 1.0f;
    if (t < 0.3f) g = t * 3.3333333f;
    if (t > FADE_OUT_START) g = (TRACK_SECONDS - t) * 0.2f;
    return g < 0.0f ? 0.0f : g;
}

void render_track_sequential(StereoBuffer out) {
    render_sequential(out, RenderProgress{});
}

void finish_track(StereoBuffer out, std::span<const float> send, int thread_count) {
    assert(out.size() >= 2 * send.size());
    const int frames = static_cast<int>(send.size());
    const auto already_mixed = [](int, int, int) {};
    const float* whole = send.data();
    const auto send_of = [whole](int b) { return whole + static_cast<std::ptrdiff_t>(b) * BLOCK_FRAMES; };
    FreshEcho echo;
    if (!run_pipeline(out.data(), frames, echo.get(), resolve_thread_count(thread_count),
                      std::max(block_count(frames), 1), already_mixed, send_of, RenderProgress{})) {
        echo_frames(echo.get(), out.data(), send.data(), 0, frames);
        master_frames(out.data(), 0, frames);
    }
}

void render_track(StereoBuffer out) {
    render_track(out, 0);
}

void render_track(StereoBuffer out, int thread_count) {
    render_track(out, thread_count, RenderProgress{});
}

void render_track(StereoBuffer out, int thread_count, RenderProgress progress) {
    assert(out.size() >= static_cast<std::size_t>(TRACK_SAMPLES));
    // Short of memory, one sample at a time: that needs nothing beyond the track.
    if (!render_in_blocks(out.data(), thread_count, progress)) render_sequential(out, progress);
}
