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

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// At most this much goes to the file in one write, so that a long run of
// finished frames does not wait behind one large call.
constexpr int MAX_FRAMES_A_WRITE = 1 << 16;  // 256 KB
// The writer is woken once this many frames are ready to go (or the last
// frame has come), not for every block: each wake costs the thread that
// hands the block over a system call.
constexpr int FRAMES_TO_WAKE_THE_WRITER = 1 << 14;  // 64 KB, four blocks of the render

#if defined(__linux__)
// The size of a transparent huge page on x86-64 and most other Linux targets;
// elsewhere the mapping is only aligned more than it needs.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;
#endif

}  // namespace

WavStreamWriter::Samples::~Samples() {
    release();
}

// Linux: in huge pages where the system has them (transparent huge pages
// "madvise" or "always"): the render's threads then fault six pages for the
// track's 12 MB instead of three thousand, and the end frees six. Each small
// page costs a fault and a page freed at the end; on one processor that is
// several milliseconds of the program's time.
bool WavStreamWriter::Samples::allocate(std::size_t count) {
    release();
#if defined(__linux__)
    bytes_ = count * sizeof(std::int16_t);
    const std::size_t huge_pages_bytes = (bytes_ + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    // One huge page more, to start on a huge page's boundary.
    const std::size_t mapped = huge_pages_bytes + HUGE_PAGE_BYTES;
    void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return false;
    mapping_ = mapping;
    mapping_bytes_ = mapped;
    const auto at = reinterpret_cast<std::uintptr_t>(mapping);
    data_ = reinterpret_cast<std::int16_t*>((at + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES);
    // Advice only: without huge pages the mapping holds small ones.
    madvise(data_, huge_pages_bytes, MADV_HUGEPAGE);
    return true;
#else
    data_ = new (std::nothrow) std::int16_t[count > 0 ? count : 1];
    return data_ != nullptr;
#endif
}

void WavStreamWriter::Samples::populate() const {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto end = reinterpret_cast<std::uintptr_t>(data_) + bytes_;
    for (auto at = reinterpret_cast<std::uintptr_t>(data_); at < end; at += HUGE_PAGE_BYTES) {
        // Linux before 5.14 refuses it (EINVAL): the render's threads fault the pages instead.
        if (madvise(reinterpret_cast<void*>(at), std::min<std::size_t>(HUGE_PAGE_BYTES, end - at), MADV_POPULATE_WRITE) != 0) {
            return;
        }
    }
#endif
}

void WavStreamWriter::Samples::release() {
#if defined(__linux__)
    if (mapping_ != nullptr) munmap(mapping_, mapping_bytes_);
    mapping_ = nullptr;
    mapping_bytes_ = 0;
    bytes_ = 0;
#else
    delete[] data_;
#endif
    data_ = nullptr;
}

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
    // Left unwritten until each block's conversion fills its part: the
    // render's threads touch the pages, not this one, before the render.
    if (!pcm_.allocate(2 * static_cast<std::size_t>(frames))) {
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
    finishing_ = false;
    write_error_ = 0;

    unsigned char header[WAV_HEADER_BYTES];
    build_wav_header(header, frames);
    if (std::fwrite(header, 1, sizeof header, file_.stream()) != sizeof header) write_error_ = errno != 0 ? errno : EIO;
    try {
        writer_ = std::thread(&WavStreamWriter::write_in_order, this);
    } catch (const std::system_error& e) {
        failure_ = std::string("error: cannot start the thread that writes the file: ") + e.what();
        file_.discard();
        return false;
    }
    return true;
}

void WavStreamWriter::add_block(int first_frame, const float* samples, int frame_count) {
    assert(first_frame >= 0 && frame_count >= 0 && first_frame <= frames_ - frame_count);
    if (frame_count == 0) return;
    // Each block's samples go where no other block's go, so the conversions
    // of several threads need no lock.
    std::int16_t* out = pcm_.get() + 2 * static_cast<std::size_t>(first_frame);
    pcm16_from_floats(samples, 2 * frame_count, out);
    pcm16_to_little_endian(out, 2 * frame_count);

    bool moved = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (first_frame == frames_complete_) {
            frames_complete_ += frame_count;
            // The blocks that came early, now that the gap before them is closed.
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
    if (moved) changed_.notify_all();
}

void WavStreamWriter::write_in_order() {
    // A huge page takes a while to clear: this thread, which has nothing to
    // write yet, takes the faults, ahead of the blocks' conversions, rather
    // than a render thread in the middle of the render; and lightens the
    // rename at the end.
    pcm_.populate();
    file_.drop_cache_of_replaced_file();
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return finishing_ || write_error_ != 0 || frames_complete_ > frames_written_; });
        if (write_error_ != 0) return;
        if (frames_complete_ == frames_written_) {
            if (finishing_) return;
            continue;
        }
        // Frames [written, complete) do not change any more: written
        // without the lock, so that blocks keep coming meanwhile.
        const int first = frames_written_;
        const int count = std::min(frames_complete_ - first, MAX_FRAMES_A_WRITE);
        hold.unlock();
        const std::size_t samples = 2 * static_cast<std::size_t>(count);
        errno = 0;
        const bool ok = std::fwrite(pcm_.get() + 2 * static_cast<std::size_t>(first), sizeof(std::int16_t), samples,
                                    file_.stream()) == samples;
        const int error = errno != 0 ? errno : EIO;
        // The disk starts on these frames while the render goes on, rather
        // than all 12 MB at once in the sync before the rename.
        if (ok) file_.start_writeback();
        hold.lock();
        if (!ok) {
            write_error_ = error;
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
    if (write_error_ != 0) {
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
