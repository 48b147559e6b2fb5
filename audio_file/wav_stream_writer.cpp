#include "wav_stream_writer.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "wav_writer.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif


namespace {

// At most this much goes to the file in one write, so that a long run of
// finished frames does not wait behind one large call.
constexpr int MAX_FRAMES_A_WRITE = 1 << 16;  // 256 KB
// The writer is woken once this many frames are ready to go (or the last
// frame has come), not for every block: each wake costs the thread that
// hands the block over a system call.
constexpr int FRAMES_TO_WAKE_THE_WRITER = 1 << 14;  // 64 KB, four blocks of the render
// The frames the ring holds: 2 MB, room for the render's blocks in flight on
// many threads (two a thread and eight more, 16 KB each) and a writer some
// way behind them; with 1 MB, blocks on 15 threads went to buffers of their
// own in the render's busiest stretches.
constexpr int RING_FRAMES = 1 << 19;

// Whether the process runs under a limit on its address space.
bool address_space_limited() {
#ifdef _WIN32
    return false;
#else
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#endif
}

}  // namespace

WavStreamWriter::~WavStreamWriter() {
    if (writer_.joinable()) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            finishing_ = true;
            write_error_ = write_error_ != 0 ? write_error_ : ECANCELED;  // stop writing what is left
        }
        changed_.notify_all();
        writer_.join();
    }
    file_.discard();
}

bool WavStreamWriter::open(const char* path, int frames) {
    assert(!writer_.joinable() && frames >= 0);
    failure_.clear();
    out_of_memory_ = false;
    // Left unwritten until the blocks' conversions fill it: the render's
    // threads touch the pages, not this one, before the render.
    ring_frames_ = std::max(1, std::min(frames, RING_FRAMES));
    ring_.reset(new (std::nothrow) std::int16_t[2 * static_cast<std::size_t>(ring_frames_)]);
    if (!ring_) {
        failure_ = "error: out of memory";
        out_of_memory_ = true;
        return false;
    }
    if (!file_.open(path)) {
        failure_ = file_.failure();
        return false;
    }
    frames_ = frames;
    frames_complete_ = 0;
    frames_written_ = 0;
    ranges_after_gap_.clear();
    side_.clear();
    short_of_memory_ = false;
    finishing_ = false;
    write_error_ = 0;

    unsigned char header[WAV_HEADER_BYTES];
    build_wav_header(header, frames);
    if (std::fwrite(header, 1, sizeof header, file_.stream()) != sizeof header) write_error_ = errno != 0 ? errno : EIO;
    try {
        writer_ = std::thread(&WavStreamWriter::write_in_order, this);
    } catch (const std::system_error& e) {
        file_.discard();
        // Under a limit on the address space (ulimit -v), a thread whose
        // stack finds no room is memory that is short, as the samples' would
        // be with less: said as such. (The system gives the same error for a
        // limit on the number of threads.)
        if (e.code() == std::errc::resource_unavailable_try_again && address_space_limited()) {
            failure_ = "error: out of memory";
            out_of_memory_ = true;
        } else {
            failure_ = std::string("error: cannot start the thread that writes the file: ") + e.what();
        }
        return false;
    }
    return true;
}

void WavStreamWriter::add_block(int first_frame, const float* samples, int frame_count) {
    assert(first_frame >= 0 && frame_count >= 0 && first_frame <= frames_ - frame_count);
    if (frame_count == 0) return;
    bool in_ring = false;
    {
        // The writer only moves on, so a block that fits now fits until it
        // is written.
        std::lock_guard<std::mutex> hold(lock_);
        in_ring = first_frame + frame_count - frames_written_ <= ring_frames_;
    }
    SideBlock side{frame_count, nullptr};
    if (in_ring) {
        // Each block's samples go where no other block's go, and where the
        // writer reads none until they have come, so the conversions of
        // several threads need no lock. A block may wrap round the ring's end.
        const int at = first_frame % ring_frames_;
        const int before_end = std::min(frame_count, ring_frames_ - at);
        std::int16_t* out = ring_.get() + 2 * static_cast<std::size_t>(at);
        pcm16_from_floats(samples, 2 * before_end, out);
        pcm16_to_little_endian(out, 2 * before_end);
        if (before_end < frame_count) {
            const int rest = frame_count - before_end;
            pcm16_from_floats(samples + 2 * static_cast<std::size_t>(before_end), 2 * rest, ring_.get());
            pcm16_to_little_endian(ring_.get(), 2 * rest);
        }
    } else {
        side.samples.reset(new (std::nothrow) std::int16_t[2 * static_cast<std::size_t>(frame_count)]);
        if (side.samples) {
            pcm16_from_floats(samples, 2 * frame_count, side.samples.get());
            pcm16_to_little_endian(side.samples.get(), 2 * frame_count);
        }
    }

    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!in_ring && !side.samples) {
            // The frames never come: the writer stops, and finish says why.
            short_of_memory_ = true;
            write_error_ = write_error_ != 0 ? write_error_ : ENOMEM;
            moved = true;
        } else {
            if (!in_ring) side_.emplace(first_frame, std::move(side));
            if (first_frame == frames_complete_) {
                frames_complete_ += frame_count;
                // The blocks that came early, now that their gap is closed.
                for (auto next = ranges_after_gap_.begin();
                     next != ranges_after_gap_.end() && next->first == frames_complete_;
                     next = ranges_after_gap_.erase(next)) {
                    frames_complete_ = next->second;
                }
                moved = frames_complete_ - frames_written_ >= FRAMES_TO_WAKE_THE_WRITER || frames_complete_ == frames_;
            } else {
                assert(first_frame > frames_complete_);  // each frame comes once
                ranges_after_gap_.emplace(first_frame, first_frame + frame_count);
            }
        }
    }
    if (moved) changed_.notify_all();
}

void WavStreamWriter::write_in_order() {
    // With nothing to write yet: lightens the rename at the end.
    file_.drop_cache_of_replaced_file();
    int writeback_from = 0;  // the first frame not yet started to disk
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return finishing_ || write_error_ != 0 || frames_complete_ > frames_written_; });
        if (write_error_ != 0) return;
        if (frames_complete_ == frames_written_) {
            if (finishing_) return;
            continue;
        }
        // Frames [written, complete) do not change any more: written
        // without the lock, so that blocks keep coming meanwhile. One run of
        // them at a time: a block of its own, or frames in the ring up to
        // its end or the next block of its own.
        const int first = frames_written_;
        int count = 0;
        const std::int16_t* from = nullptr;
        std::unique_ptr<std::int16_t[]> written_side;
        const auto side = side_.lower_bound(first);
        if (side != side_.end() && side->first == first) {
            count = side->second.frames;
            written_side = std::move(side->second.samples);
            from = written_side.get();
            side_.erase(side);
        } else {
            const int at = first % ring_frames_;
            count = std::min({frames_complete_ - first, MAX_FRAMES_A_WRITE, ring_frames_ - at});
            if (side != side_.end()) count = std::min(count, side->first - first);
            from = ring_.get() + 2 * static_cast<std::size_t>(at);
        }
        hold.unlock();
        const std::size_t samples = 2 * static_cast<std::size_t>(count);
        errno = 0;
        const bool ok = std::fwrite(from, sizeof(std::int16_t), samples, file_.stream()) == samples;
        const int error = errno != 0 ? errno : EIO;
        // The disk starts on these frames while the render goes on, rather
        // than all 12 MB at once in the sync before the rename; a run at a
        // time, since each start costs a call into the file system and the
        // disk's driver however little it starts.
        if (ok && first + count - writeback_from >= MAX_FRAMES_A_WRITE) {
            file_.start_writeback();
            writeback_from = first + count;
        }
        written_side.reset();
        hold.lock();
        if (!ok) {
            write_error_ = write_error_ != 0 ? write_error_ : error;
            return;
        }
        frames_written_ = first + count;
        changed_.notify_all();
    }
}

bool WavStreamWriter::finish() {
    if (!writer_.joinable()) return false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        finishing_ = true;
    }
    changed_.notify_all();
    writer_.join();
    if (short_of_memory_) {
        file_.discard();
        failure_ = "error: out of memory";
    } else if (write_error_ != 0) {
        file_.discard();
        failure_ = std::string("fwrite: ") + std::strerror(write_error_);
    } else if (frames_written_ != frames_) {
        file_.discard();
        failure_ = "error: " + std::to_string(frames_ - frames_written_) + " of the track's " + std::to_string(frames_) +
                   " frames never came to be written";
    } else if (file_.commit()) {
        return true;
    } else {
        failure_ = file_.failure();
    }
    // A file of ours that could not be removed is named on a line of its own.
    if (!file_.left_behind().empty()) failure_ += "\n" + file_.left_behind();
    return false;
}

int WavStreamWriter::frames_written() const {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_written_;
}
