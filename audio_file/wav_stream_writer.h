// Writes the track's WAV file while the track is still being rendered.
// Finished blocks of frames come from any render thread, each frame once, in
// any order; each block is converted to 16-bit PCM on the thread that hands
// it over, and a writer thread of its own puts the samples into the new file
// in frame order as soon as all those before them have come, while later
// blocks are still being rendered. finish() then puts the file in place as
// save_wav does (ReplacementFile): the same bytes, the same messages, the old
// file or the whole new one at every moment.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "replacement_file.h"

class WavStreamWriter {
public:
    WavStreamWriter() = default;
    // Discards a file that was not finished; the path keeps what it had.
    ~WavStreamWriter();
    WavStreamWriter(const WavStreamWriter&) = delete;
    WavStreamWriter& operator=(const WavStreamWriter&) = delete;

    // Opens the new file beside path for a track of frames, writes its
    // header and starts the writer thread. On failure returns false with the
    // reason in failure(): "fopen: ...", or "error: out of memory" when it
    // cannot set aside its ring of samples (2 MB) or the stack of its thread
    // under an address space limit. Nothing is printed, so that the caller
    // can say it where its other messages allow.
    bool open(const char* path, int frames);

    // Takes frames [first_frame, first_frame + frame_count), their samples
    // interleaved, left first. Safe from any thread, at once with others;
    // it never waits for the file.
    void add_block(int first_frame, const float* samples, int frame_count);

    // Waits until every frame has come and been written, then syncs and
    // closes the file and puts it at path (ReplacementFile::commit). True
    // when the complete file is in place; else false with the reason in
    // failure() ("fwrite: ...", "error: out of memory" when a block found no
    // room, frames that never came, or commit's line), and path as it was.
    bool finish();

    // Why open or finish failed: one line, without its line end, for
    // standard error; a second names a file of ours that could not be
    // removed.
    const std::string& failure() const { return failure_; }

    // After a successful finish: a descriptor open for reading on the file
    // in place, for the caller to close; -1 where the system has none.
    int take_descriptor() { return file_.take_descriptor(); }
    // True when open failed for want of memory, before any file was made.
    bool out_of_memory() const { return out_of_memory_; }

    // How many frames are in the file so far, from the first on.
    int frames_written() const;

private:
    void write_in_order();

    ReplacementFile file_{false};
    std::string failure_;
    bool out_of_memory_ = false;
    int frames_ = 0;
    // The 16-bit samples of the frames [frames_written_, frames_written_ +
    // ring_frames_), each frame at its index modulo ring_frames_: the writer
    // and the blocks' conversions reuse the same few pages, which the render
    // then faults once instead of the whole track's three thousand. A block
    // that does not fit yet, the writer being that far behind, waits in a
    // buffer of its own in side_ until written.
    std::unique_ptr<std::int16_t[]> ring_;
    int ring_frames_ = 0;
    struct SideBlock {
        int frames;
        std::unique_ptr<std::int16_t[]> samples;
    };
    std::map<int, SideBlock> side_;  // first frame -> block
    bool short_of_memory_ = false;   // a block found no memory: the file fails
    std::thread writer_;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::map<int, int> ranges_after_gap_;  // first frame -> end, blocks past the first missing frame
    int frames_complete_ = 0;              // frames [0, this) have all come
    int frames_written_ = 0;
    bool finishing_ = false;
    int write_error_ = 0;  // errno of a failed write
};
