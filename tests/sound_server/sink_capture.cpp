/*
 * Opens a PipeWire capture stream on the monitor of a named sink and collects its samples and
 * cycle times in memory. The constructor builds loop, context, core and stream, each from the one
 * before, and starts the loop thread last. From then on on_process appends to samples_ and cycles_
 * under mutex_, while wait_streaming and the two getters take the same mutex from the test's
 * thread.
 */
#include "sink_capture.h"

#include <spa/param/audio/format-utils.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

// The SPA builder macros are C.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wpedantic"

namespace {

// Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005.
std::int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

pw_stream_events capture_events(void (*process)(void*)) {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.process = process;
    return e;
}

}  // namespace

SinkCapture::SinkCapture(const std::string& sink_name) {
    // Room for what a test records, so that the real-time thread does not
    // copy a growing vector.
    samples_.reserve(std::size_t{2} * FRAME_RATE * 30);
    // 30 * 44100 / 32 is 41343 entries, enough for 30 s of cycles as short as 32 frames.
    cycles_.reserve(30 * FRAME_RATE / 32);
    pw_init(nullptr, nullptr);
    loop_ = pw_thread_loop_new("sink-capture", nullptr);
    if (loop_ == nullptr) throw std::runtime_error("pw_thread_loop_new");
    // A long latency of its own, so that the graph runs at the quantum the
    // player asks for, as it would without this capture.
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture",
                                             PW_KEY_MEDIA_ROLE, "Music", PW_KEY_STREAM_CAPTURE_SINK, "true",
                                             PW_KEY_TARGET_OBJECT, sink_name.c_str(), PW_KEY_NODE_LATENCY,
                                             "2048/44100", nullptr);
    // Static because the stream's listener keeps a pointer to this table after the constructor
    // returns.
    static const pw_stream_events events = capture_events(on_process);
    pw_thread_loop_lock(loop_);
    // The real-time client configuration, as the ALSA plugin uses: a capture
    // that misses graph cycles would lose frames that were played.
    pw_properties* context_props = pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr);
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_), context_props, 0);
    // A failed step leaves null and skips those after it, so the single test of stream_ covers all
    // three.
    core_ = context_ == nullptr ? nullptr : pw_context_connect(context_, nullptr, 0);
    stream_ = core_ == nullptr ? nullptr : pw_stream_new(core_, "tallowmerrin-test-capture", props);
    if (stream_ == nullptr) {
        pw_thread_loop_unlock(loop_);
        throw std::runtime_error("cannot connect a capture to PipeWire");
    }
    pw_stream_add_listener(stream_, &listener_, &events, this);
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16_LE;
    info.rate = FRAME_RATE;
    info.channels = 2;
    info.position[0] = SPA_AUDIO_CHANNEL_FL;
    info.position[1] = SPA_AUDIO_CHANNEL_FR;
    // Only one format is offered, which is what lets on_process count 4 bytes to a frame.
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    // The result is kept so that the loop is unlocked before any throw.
    const int err = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    pw_thread_loop_unlock(loop_);
    if (err < 0) throw std::runtime_error("pw_stream_connect");
    if (pw_thread_loop_start(loop_) < 0) throw std::runtime_error("pw_thread_loop_start");
}

// Stops the loop thread first, then releases in reverse order of creation, since each object
// depends on the one made before it.
SinkCapture::~SinkCapture() {
    if (loop_ != nullptr) pw_thread_loop_stop(loop_);
    if (stream_ != nullptr) pw_stream_destroy(stream_);
    if (core_ != nullptr) pw_core_disconnect(core_);
    if (context_ != nullptr) pw_context_destroy(context_);
    if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
    pw_deinit();
}

void SinkCapture::on_process(void* self) {
    auto* capture = static_cast<SinkCapture*>(self);
    const std::int64_t now = monotonic_ns();
    pw_buffer* b = pw_stream_dequeue_buffer(capture->stream_);
    if (b == nullptr) return;
    const spa_data& d = b->buffer->datas[0];
    if (d.data != nullptr && d.chunk != nullptr) {
        // Both values are clamped to the mapped size: with maxsize 4096, offset 4000 and size 400,
        // 96 bytes or 24 frames are read.
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        const auto* first = reinterpret_cast<const std::int16_t*>(static_cast<const std::uint8_t*>(d.data) + offset);
        pw_time t{};
        // The cycle's start on the graph's clock, which is CLOCK_MONOTONIC.
        const bool timed = pw_stream_get_time_n(capture->stream_, &t, sizeof t) == 0 && t.now != 0;
        // Without a graph time, the clock reading taken on entry stands in for the cycle's start.
        const std::int64_t start = timed ? t.now : now;
        std::lock_guard<std::mutex> lock(capture->mutex_);
        const std::size_t frames = size / 4;
        // Must come before the insert: the size so far gives the index of this cycle's first
        // frame, so 2048 samples held means frame 1024.
        capture->cycles_.push_back({start, t.ticks, capture->samples_.size() / 2, frames});
        capture->samples_.insert(capture->samples_.end(), first, first + frames * 2);
    }
    // Every dequeued buffer goes back, even one without data, or the stream would run out of them.
    pw_stream_queue_buffer(capture->stream_, b);
}

bool SinkCapture::wait_streaming(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // The inner scope releases the mutex before the sleep, so that on_process is not held
            // up by it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!cycles_.empty()) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::int16_t> SinkCapture::samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_;
}

// Locked separately from samples(), so cycles fetched after the samples may describe frames beyond
// them.
std::vector<SinkCapture::Cycle> SinkCapture::cycles() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cycles_;
}
