#include "block_pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "float_environment.h"

namespace {

// Counters and flags of the pipeline sit on cache lines of their own: each is
// written by one thread at a time while the others poll theirs, and on a
// shared line every write would stall the readers of its neighbours.
constexpr std::size_t CACHE_LINE_BYTES = 64;

struct alignas(CACHE_LINE_BYTES) Counter {
    std::atomic<int> value{0};
};

// Threads claim work with atomic operations, not under a lock: with a dozen
// threads taking blocks every few microseconds, a lock is contended, and the
// kernel's wake-ups of the threads blocked on it cost more than the work
// between them. A thread with nothing to do sleeps on a condition variable
// until another has new work for it: a block to finish when the echo has
// passed one, a block to mix when a slot comes free. Only as many sleepers
// are woken as there is new work for, and none when nobody sleeps.
class BlockPipeline {
public:
    BlockPipeline(int frames, int slot_count, PingPongDelay& echo, const BlockStages& stages, BlockSlot* slots,
                  std::atomic<bool>* mixed, std::atomic<bool>* finished)
        : frames_(frames), blocks_(block_count(frames)), slot_count_(slot_count), echo_(echo), stages_(stages),
          slots_(slots), mixed_(mixed), finished_(finished) {}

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
    int frames_of(int block) const { return block_frames(frames_, block); }
    BlockSlot& slot_of(int block) const { return slots_[block % slot_count_]; }

    // What there is to do now; each may be gone by the time a thread claims it.
    bool echo_ready() const {
        const int e = echoed_.value.load();
        return echo_running_.value.load() == 0 && e < blocks_ && mixed_[e].load();
    }
    bool finish_ready() const { return next_finish_.value.load() < echoed_.value.load(); }
    // Blocks that may be mixed now: those whose slot is free.
    int mixable() const {
        return std::max(0, std::min(retired_.value.load() + slot_count_, blocks_) - next_mix_.value.load());
    }
    bool all_claimed() const { return next_finish_.value.load() >= blocks_; }

    void work() {
        // The caller may run with another rounding or flush-to-zero, and new
        // threads may start with their creator's: the track's bits are those
        // of the default environment.
        const DefaultFloatEnvironment float_environment;
        for (;;) {
            // The echo is the one serial stage: it goes first.
            if (echo_ready() && run_echo()) continue;
            if (finish_ready() && finish_next()) continue;
            if (mixable() > 0 && mix_next()) continue;
            if (all_claimed()) return;  // every block finished or being finished
            sleep_until_work();
        }
    }

    // Runs the echo over the blocks that are mixed, unless another thread is
    // running it; false when one is.
    bool run_echo() {
        if (echo_running_.value.exchange(1) != 0) return false;
        for (;;) {
            int e = echoed_.value.load();
            while (e < blocks_ && mixed_[e].load()) {
                echo_block(echo_, slot_of(e).bus, frames_of(e));
                echoed_.value.store(++e);
                // A thread finishes a block in about the time the echo takes
                // for one, so one finisher keeps up: a sleeper is woken only
                // when none does and echoed blocks pile up. Each wake is a
                // system call on the render's one serial path.
                if (e - next_finish_.value.load() >= 2) wake(1);
            }
            echo_running_.value.store(0);
            // A block mixed between the check above and the store found the
            // echo running and left itself to this thread: look once more.
            if (e >= blocks_ || !mixed_[e].load()) return true;
            if (echo_running_.value.exchange(1) != 0) return true;
        }
    }

    // Finishes the next echoed block; false when another thread claimed it first.
    bool finish_next() {
        int m = next_finish_.value.load();
        if (m >= echoed_.value.load() || !next_finish_.value.compare_exchange_strong(m, m + 1)) return false;
        if (m + 1 == blocks_) wake_all();  // no work is left for the sleepers: they end
        stages_.finish(block_first_frame(m), frames_of(m), slot_of(m));
        finished_[m].store(true);
        // A slot comes free for each block retired; this thread takes one of
        // the blocks it lets mix itself.
        const int mixable_before = mixable();
        retire();
        wake(mixable() - mixable_before - 1);
        return true;
    }

    // Moves retired_ past the finished blocks in order. Each finisher stores
    // its flag before it looks, so the last of a run of them sees them all.
    void retire() {
        int r = retired_.value.load();
        while (r < blocks_ && finished_[r].load()) {
            if (retired_.value.compare_exchange_weak(r, r + 1)) ++r;
        }
    }

    // Mixes the next block; false when another thread claimed it first.
    bool mix_next() {
        int b = next_mix_.value.load();
        if (b >= std::min(retired_.value.load() + slot_count_, blocks_) ||
            !next_mix_.value.compare_exchange_strong(b, b + 1)) {
            return false;
        }
        stages_.mix(block_first_frame(b), frames_of(b), slot_of(b).bus);
        // The echo takes it: this thread, if the echo waits for it and is
        // idle, on its next look; else the thread running the echo.
        mixed_[b].store(true);
        return true;
    }

    void sleep_until_work() {
        std::unique_lock<std::mutex> lock(sleep_mutex_);
        sleepers_.value.fetch_add(1);
        // Counted before looking: a thread that makes work after this look
        // sees the sleeper and wakes it; one that made it before is seen here.
        sleep_.wait(lock, [this] { return echo_ready() || finish_ready() || mixable() > 0 || all_claimed(); });
        sleepers_.value.fetch_sub(1);
    }

    // Wakes up to count sleeping threads for new work.
    void wake(int count) {
        if (count <= 0 || sleepers_.value.load() == 0) return;
        // Taking the mutex orders the new work before any sleeper's last look.
        const std::lock_guard<std::mutex> lock(sleep_mutex_);
        for (int k = 0; k < count; ++k) sleep_.notify_one();
    }

    void wake_all() {
        const std::lock_guard<std::mutex> lock(sleep_mutex_);
        sleep_.notify_all();
    }

    const int frames_;
    const int blocks_;
    const int slot_count_;
    PingPongDelay& echo_;
    const BlockStages& stages_;
    BlockSlot* const slots_;
    std::atomic<bool>* const mixed_;     // per block
    std::atomic<bool>* const finished_;  // per block

    Counter next_mix_;
    Counter echo_running_;  // 1 while a thread runs the echo
    Counter echoed_;        // blocks the echo has passed
    Counter next_finish_;
    Counter retired_;   // the blocks before it are finished: their slots are free
    Counter sleepers_;  // threads in sleep_until_work
    std::mutex sleep_mutex_;
    std::condition_variable sleep_;
};

}  // namespace

bool run_block_pipeline(int frames, int thread_count, int slot_count, PingPongDelay& echo, const BlockStages& stages) {
    const int blocks = block_count(frames);
    if (blocks == 0) return true;
    std::unique_ptr<std::atomic<bool>[]> flags(new (std::nothrow) std::atomic<bool>[2 * static_cast<std::size_t>(blocks)]());
    if (!flags) return false;
    // Short of memory, fewer blocks in flight, down to one: slower, the same
    // frames.
    int slots = std::max(1, std::min(slot_count, blocks));
    std::unique_ptr<BlockSlot[]> ring(new (std::nothrow) BlockSlot[static_cast<std::size_t>(slots)]);
    while (!ring && slots > 1) {
        slots /= 2;
        ring.reset(new (std::nothrow) BlockSlot[static_cast<std::size_t>(slots)]);
    }
    if (!ring) return false;
    BlockPipeline pipeline(frames, slots, echo, stages, ring.get(), flags.get(), flags.get() + blocks);
    pipeline.run(std::max(1, thread_count));
    return true;
}
