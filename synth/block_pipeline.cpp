#include "block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "float_environment.h"

namespace {

// The stages' bookkeeping under one mutex: a block's work takes hundreds of
// microseconds, taking the lock a few microseconds, and one lock makes it
// plain which thread may do what. A thread with nothing to do sleeps until
// another hands it work: a block to finish when the echo has passed one, a
// block to mix when a slot comes free. Only as many are woken as there is
// new work for.
class BlockPipeline {
public:
    BlockPipeline(int frames, int slot_count, PingPongDelay& echo, const BlockStages& stages, BlockSlot* slots,
                  bool* mixed, bool* finished)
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
    int first_frame(int block) const { return block * BLOCK_FRAMES; }
    int frames_of(int block) const { return std::min(frames_, (block + 1) * BLOCK_FRAMES) - first_frame(block); }
    BlockSlot& slot_of(int block) const { return slots_[block % slot_count_]; }

    bool can_echo() const { return !echo_running_ && echoed_ < blocks_ && mixed_[echoed_]; }
    bool can_finish() const { return next_finish_ < echoed_; }
    // Blocks that may be mixed now: those whose slot is free.
    int mixable() const { return std::max(0, std::min(retired_ + slot_count_, blocks_) - next_mix_); }
    bool can_mix() const { return mixable() > 0; }

    // Wakes up to count sleeping threads that no earlier call woke.
    void wake(int count) {
        const int n = std::min(count, sleeping_ - wakes_);
        for (int k = 0; k < n; ++k) {
            ++wakes_;
            ready_.notify_one();
        }
    }

    void work() {
        // The caller may run with another rounding or flush-to-zero, and new
        // threads may start with their creator's: the track's bits are those
        // of the default environment.
        const DefaultFloatEnvironment float_environment;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (can_echo()) {
                // The echo is the one serial stage: it goes first, and runs
                // on as long as the blocks after are mixed.
                echo_running_ = true;
                while (echoed_ < blocks_ && mixed_[echoed_]) {
                    const int e = echoed_;
                    lock.unlock();
                    BlockBus& bus = slot_of(e).bus;
                    ping_pong_block(echo_, bus.left, bus.right, bus.send, frames_of(e));
                    lock.lock();
                    ++echoed_;
                    wake(1);  // to finish it
                }
                echo_running_ = false;
            } else if (can_finish()) {
                const int m = next_finish_++;
                if (next_finish_ == blocks_) ready_.notify_all();  // no work is left for the sleepers: they end
                lock.unlock();
                stages_.finish(first_frame(m), frames_of(m), slot_of(m));
                lock.lock();
                finished_[m] = true;
                const int mixable_before = mixable();
                while (retired_ < blocks_ && finished_[retired_]) ++retired_;
                // A slot comes free for each block retired; this thread takes
                // one of the blocks it lets mix itself.
                wake(mixable() - mixable_before - 1);
            } else if (can_mix()) {
                const int b = next_mix_++;
                lock.unlock();
                stages_.mix(first_frame(b), frames_of(b), slot_of(b).bus);
                lock.lock();
                mixed_[b] = true;  // the echo takes it: this thread if it is idle, else the one running it
            } else if (next_finish_ >= blocks_) {
                return;  // every block finished or being finished
            } else {
                ++sleeping_;
                ready_.wait(lock, [this] { return wakes_ > 0 || next_finish_ >= blocks_; });
                if (wakes_ > 0) --wakes_;
                --sleeping_;
            }
        }
    }

    const int frames_;
    const int blocks_;
    const int slot_count_;
    PingPongDelay& echo_;
    const BlockStages& stages_;
    BlockSlot* const slots_;
    bool* const mixed_;     // per block
    bool* const finished_;  // per block

    std::mutex mutex_;
    std::condition_variable ready_;
    int next_mix_ = 0;
    int echoed_ = 0;  // blocks the echo has passed
    bool echo_running_ = false;
    int next_finish_ = 0;
    int retired_ = 0;   // the blocks before it are finished: their slots are free
    int sleeping_ = 0;  // threads waiting for work
    int wakes_ = 0;     // of them, those woken and not yet up
};

}  // namespace

int block_count(int frames) {
    return (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
}

bool run_block_pipeline(int frames, int thread_count, int slot_count, PingPongDelay& echo, const BlockStages& stages) {
    const int blocks = block_count(frames);
    if (blocks == 0) return true;
    const int slots = std::max(1, std::min(slot_count, blocks));
    std::unique_ptr<BlockSlot[]> ring(new (std::nothrow) BlockSlot[static_cast<std::size_t>(slots)]);
    std::unique_ptr<bool[]> flags(new (std::nothrow) bool[2 * static_cast<std::size_t>(blocks)]());
    if (!ring || !flags) return false;
    BlockPipeline pipeline(frames, slots, echo, stages, ring.get(), flags.get(), flags.get() + blocks);
    pipeline.run(std::max(1, thread_count));
    return true;
}
