// Records what a PipeWire sink plays, from its monitor, with the time of
// each graph cycle, so that a test can tell when a sound stopped at the sink.
#pragma once

#include <pipewire/pipewire.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class SinkCapture {
public:
    // Connects a 16-bit stereo 44100 Hz capture of the named sink's monitor.
    explicit SinkCapture(const std::string& sink_name);
    ~SinkCapture();
    SinkCapture(const SinkCapture&) = delete;
    SinkCapture& operator=(const SinkCapture&) = delete;

    // Waits until data arrives from the sink.
    bool wait_streaming(int timeout_ms);

    struct Cycle {
        std::int64_t start_ns;    // CLOCK_MONOTONIC time of the cycle's first frame at the sink
        std::uint64_t position;   // the graph clock's frame count at the cycle's start
        std::size_t first_frame;  // index into frames
        std::size_t frame_count;
    };
    // Interleaved left and right samples so far, and the cycles they came in.
    std::vector<std::int16_t> samples();
    std::vector<Cycle> cycles();

    static constexpr unsigned FRAME_RATE = 44100;

private:
    static void on_process(void* self);

    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Cycle> cycles_;
};
