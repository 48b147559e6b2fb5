#include "posix/system_sound.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "linux/alsa_settings.h"
#include "wav_reader.h"

namespace {

constexpr snd_pcm_uframes_t BLOCK_FRAMES = 1024;  // read from the file at a time
// Each wait for room in the device's buffer; the stall limit is counted in
// the time spent in these waits, so a stopped process (Ctrl+Z) is no stall.
constexpr int ROOM_WAIT_MS = 100;
// Underruns closer together than this count as one run of failures; a device
// that fails this many times in a row is gone (PipeWire's plugin recovers
// from its dead server's errors "successfully", over and over).
constexpr int XRUN_QUIET_MS = 1000;
constexpr int XRUN_LIMIT = 10;
// The least stack of the sound thread, however small ulimit -s makes the
// threads' default.
constexpr std::size_t MIN_SOUND_THREAD_STACK_BYTES = std::size_t{1} << 20;
// Margin after the device's reported delay at the end of the file.
constexpr int PLAY_OUT_MARGIN_MS = 50;

// ALSA prints its own diagnostics on standard error; the program reports one
// line of its own instead.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

long read_fd_at(int fd, std::uint64_t offset, void* buf, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<long>(done);
}

std::int64_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

struct WavPlayer::Shared {
    Shared(int channels, unsigned frame_rate) : wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        pcm_stream.channels = channels;
        pcm_stream.frame_rate = frame_rate;
    }

    UniqueFd wake;  // readable once a stop is requested
    std::atomic<bool> stop_requested{false};

    std::mutex mutex;
    std::condition_variable changed;
    // The format the device is opened for, then, once the file is given,
    // where its samples are. The thread reads the file only once given.
    PcmStream pcm_stream;
    UniqueFd file;
    bool file_given = false;
    bool open_done = false;
    std::string open_problem;  // empty when the device opened
    bool finished = false;     // the device is closed and the thread is done
    bool streaming = false;    // opened, given its file, and not yet done
    std::string loss;
    bool loss_taken = false;
};

namespace {

// Feeds the device without ever waiting on it for long, and says why when
// the device has gone.
class DeviceWriter {
public:
    DeviceWriter(snd_pcm_t* pcm, WavPlayer::Shared& shared) : pcm_(pcm), shared_(shared) {}

    // Writes frames; returns the loss, or "" when written or stopped.
    std::string write(const unsigned char* data, snd_pcm_uframes_t frames, std::size_t frame_bytes) {
        snd_pcm_uframes_t written = 0;
        int futile_wakes = 0;
        while (written < frames) {
            if (stopping()) return "";
            const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, data + written * frame_bytes, frames - written);
            if (r > 0) {
                written += static_cast<snd_pcm_uframes_t>(r);
                idle_ms_ = 0;
                futile_wakes = 0;
                continue;
            }
            if (r == 0 || r == -EAGAIN) {
                // A wake-up that finds no room again must not turn into a spin.
                const int limit = futile_wakes++ < 3 ? ROOM_WAIT_MS : 10;
                idle_ms_ += wait(limit, futile_wakes > 3);
                if (idle_ms_ >= SOUND_STALL_MS) {
                    return "the sound device took nothing for " + std::to_string(SOUND_STALL_MS / 1000) + " s";
                }
                continue;
            }
            const int code = static_cast<int>(r);
            if (code == -EPIPE || code == -ESTRPIPE) {
                const std::int64_t now = now_ms();
                xruns_ = now - last_xrun_ms_ < XRUN_QUIET_MS ? xruns_ + 1 : 1;
                last_xrun_ms_ = now;
                if (xruns_ >= XRUN_LIMIT) return std::string("the sound device keeps failing: ") + snd_strerror(code);
            }
            // Underruns and suspends are mended and the same frames written
            // again; any other error is final.
            const int recovered = snd_pcm_recover(pcm_, code, 1);
            if (recovered < 0) return std::string("the sound device failed: ") + snd_strerror(recovered);
        }
        return "";
    }

    // Lets the last frames play: waits out the delay the device reports, as
    // a drain would, but stays stoppable. (A real server's delay never reaches
    // zero, since it counts the server's own latency too.)
    void play_out(unsigned frame_rate) {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
        const std::int64_t delay_ms = static_cast<std::int64_t>(delay) * 1000 / static_cast<std::int64_t>(frame_rate);
        const std::int64_t end = now_ms() + delay_ms + PLAY_OUT_MARGIN_MS;
        for (std::int64_t left = end - now_ms(); left > 0 && !stopping(); left = end - now_ms()) {
            pollfd wake{shared_.wake.get(), POLLIN, 0};
            poll(&wake, 1, static_cast<int>(std::min<std::int64_t>(left, ROOM_WAIT_MS)));
        }
    }

    bool stopping() const { return shared_.stop_requested.load(); }

private:
    // Waits up to limit_ms for room in the device's buffer (or, stop_only,
    // just the time) or a stop; returns the time waited, at most limit_ms.
    int wait(int limit_ms, bool stop_only) {
        std::vector<pollfd> fds;
        const int count = stop_only ? 0 : std::max(0, snd_pcm_poll_descriptors_count(pcm_));
        fds.resize(static_cast<std::size_t>(count) + 1);
        if (count > 0) snd_pcm_poll_descriptors(pcm_, fds.data(), static_cast<unsigned>(count));
        fds[static_cast<std::size_t>(count)] = {shared_.wake.get(), POLLIN, 0};
        const std::int64_t before = now_ms();
        poll(fds.data(), fds.size(), limit_ms);
        return static_cast<int>(std::clamp<std::int64_t>(now_ms() - before, 0, limit_ms));
    }

    snd_pcm_t* pcm_;
    WavPlayer::Shared& shared_;
    int idle_ms_ = 0;
    int xruns_ = 0;
    std::int64_t last_xrun_ms_ = 0;
};

std::string open_device(const PcmStream& stream, Pcm* pcm) {
    snd_lib_error_set_handler(quiet_alsa_errors);
    snd_pcm_t* opened = nullptr;
    // Non-blocking, and it stays so: every wait is a poll with a time limit.
    int err = snd_pcm_open(&opened, SOUND_DEVICE, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) return std::string("cannot open sound device \"") + SOUND_DEVICE + "\": " + snd_strerror(err);
    pcm->reset(opened);
    // A long buffer rides out a busy machine; short periods keep what the
    // server has already taken, and plays after a drop, small.
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned buffer_us = SOUND_BUFFER_US, period_us = SOUND_PERIOD_US;
    err = snd_pcm_hw_params_any(opened, hw);
    if (err >= 0) err = snd_pcm_hw_params_set_access(opened, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(opened, hw, SND_PCM_FORMAT_S16_LE);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(opened, hw, static_cast<unsigned>(stream.channels));
    if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(opened, hw, 1);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(opened, hw, stream.frame_rate, 0);
    if (err >= 0) err = snd_pcm_hw_params_set_period_time_near(opened, hw, &period_us, nullptr);
    if (err >= 0) err = snd_pcm_hw_params_set_buffer_time_near(opened, hw, &buffer_us, nullptr);
    if (err >= 0) err = snd_pcm_hw_params(opened, hw);
    if (err < 0) return std::string("sound device \"") + SOUND_DEVICE + "\" refuses the format: " + snd_strerror(err);
    // Start once one period is written; wake for room a period at a time.
    snd_pcm_uframes_t period_frames = 0;
    snd_pcm_hw_params_get_period_size(hw, &period_frames, nullptr);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(opened, sw);
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(opened, sw, period_frames);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(opened, sw, period_frames);
    if (err >= 0) err = snd_pcm_sw_params(opened, sw);
    if (err < 0) return std::string("sound device \"") + SOUND_DEVICE + "\" refuses its settings: " + snd_strerror(err);
    return "";
}

// Streams the file; returns the loss, or "" when played out or stopped.
std::string play_file(snd_pcm_t* pcm, WavPlayer::Shared& shared) {
    const PcmStream& stream = shared.pcm_stream;
    const std::size_t frame_bytes = static_cast<std::size_t>(stream.channels) * 2;
    std::vector<unsigned char> block(BLOCK_FRAMES * frame_bytes);
    std::uint64_t offset = stream.data_offset;
    const std::uint64_t end = stream.data_offset + stream.data_bytes;
    DeviceWriter writer(pcm, shared);
    while (!writer.stopping() && offset < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - offset));
        const long got = read_fd_at(shared.file.get(), offset, block.data(), want);
        const auto frames = static_cast<snd_pcm_uframes_t>(std::max(got, 0L) / static_cast<long>(frame_bytes));
        if (frames == 0) break;  // the file shrank under us: play what was there
        offset += frames * frame_bytes;
        std::string loss = writer.write(block.data(), frames, frame_bytes);
        if (!loss.empty()) return loss;
    }
    if (!writer.stopping()) writer.play_out(stream.frame_rate);
    return "";
}

void run_sound_thread(const std::shared_ptr<WavPlayer::Shared>& shared) {
    Pcm pcm;
    PcmStream format;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        format = shared->pcm_stream;
    }
    const std::string problem = open_device(format, &pcm);
    bool play = false;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->open_done = true;
        shared->open_problem = problem;
        shared->streaming = problem.empty() && shared->file_given;
        shared->changed.notify_all();
        // Opened early: nothing is written to the device until the file to
        // play is in place and given, or a stop closes it unused.
        if (problem.empty()) {
            shared->changed.wait(lock, [&] { return shared->file_given || shared->stop_requested.load(); });
            play = shared->file_given && !shared->stop_requested.load();
        }
    }
    if (play) {
        std::string loss = play_file(pcm.get(), *shared);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->streaming = false;
            shared->loss = std::move(loss);
        }
        snd_pcm_drop(pcm.get());
    }
    pcm.reset();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
    }
    shared->changed.notify_all();
}

void* sound_thread_main(void* handed) {
    using Handed = std::shared_ptr<WavPlayer::Shared>;
    const std::unique_ptr<Handed> shared(static_cast<Handed*>(handed));
    run_sound_thread(*shared);
    return nullptr;
}

}  // namespace

WavPlayer::WavPlayer() = default;

WavPlayer::~WavPlayer() {
    stop();
}

bool WavPlayer::launch(const std::shared_ptr<Shared>& shared, std::string* reason) {
    if (shared->wake.get() < 0) {
        *reason = std::string("cannot start playback: ") + std::strerror(errno);
        return false;
    }
    // Signals belong to the main thread, which polls for them. The sound
    // thread opens the device, so the threads that the sound library starts
    // (PipeWire's, PulseAudio's) inherit this mask too.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // At least a stack of its own size: the sound library's configuration
    // and its plugins (PulseAudio's hook) need more than the program's own
    // code, which may run on as little as ulimit -s 32.
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    std::size_t stack = 0;
    if (error == 0) error = pthread_attr_getstacksize(&attributes, &stack);
    if (error == 0) error = pthread_attr_setstacksize(&attributes, std::max(stack, MIN_SOUND_THREAD_STACK_BYTES));
    auto* handed = new (std::nothrow) std::shared_ptr<Shared>(shared);
    if (error == 0 && handed == nullptr) error = ENOMEM;
    if (error == 0) error = pthread_create(&thread_, &attributes, sound_thread_main, handed);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (error != 0) {
        delete handed;
        *reason = std::string("cannot start the playback thread: ") + std::strerror(error);
        return false;
    }
    thread_started_ = true;
    shared_ = shared;
    running_ = true;
    return true;
}

void WavPlayer::open_early(int channels, unsigned frame_rate) {
    stop();
    std::string reason;
    // Where the thread cannot start, start tries again and says why.
    opened_early_ = launch(std::make_shared<Shared>(channels, frame_rate), &reason);
}

bool WavPlayer::start(const char* path, int file_fd, std::string* reason) {
    UniqueFd given(file_fd);
    // A device opened early waits for this file; any other player stops.
    bool early = running_ && opened_early_;
    opened_early_ = false;
    if (!early) stop();
    // The descriptor reads from its own start, whatever it was used for.
    const int fd = given.get() >= 0 ? given.release() : open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *reason = std::string(path) + ": " + std::strerror(errno);
        stop();
        return false;
    }
    UniqueFd file(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = std::string(path) + ": not a regular file";
        stop();
        return false;
    }
    PcmStream stream;
    std::string format_problem;
    const auto read_at = [fd](std::uint64_t offset, void* buf, std::size_t n) {
        return read_fd_at(fd, offset, buf, n);
    };
    if (!find_pcm_stream(read_at, static_cast<std::uint64_t>(st.st_size), &stream, &format_problem)) {
        *reason = std::string(path) + ": " + format_problem;
        stop();
        return false;
    }

    if (early) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->pcm_stream.channels != stream.channels || shared_->pcm_stream.frame_rate != stream.frame_rate) {
            early = false;  // opened for another format: opened again below
        }
    }
    if (!early) {
        stop();
        if (!launch(std::make_shared<Shared>(stream.channels, stream.frame_rate), reason)) return false;
    }
    const std::shared_ptr<Shared> shared = shared_;
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->pcm_stream = stream;
    shared->file.reset(file.release());
    shared->file_given = true;
    shared->streaming = shared->open_done && shared->open_problem.empty();
    shared->changed.notify_all();
    const auto open_limit = std::chrono::milliseconds(SOUND_OPEN_LIMIT_MS);
    if (!shared->changed.wait_for(lock, open_limit, [&] { return shared->open_done; })) {
        lock.unlock();
        *reason = std::string("sound device \"") + SOUND_DEVICE + "\" did not answer within " +
                  std::to_string(SOUND_OPEN_LIMIT_MS / 1000) + " s";
        stop();
        return false;
    }
    if (!shared->open_problem.empty()) {
        *reason = shared->open_problem;
        lock.unlock();
        stop();
        return false;
    }
    return true;
}

void WavPlayer::stop() {
    opened_early_ = false;
    if (!running_) return;
    running_ = false;
    Shared& s = *shared_;
    {
        // Under the lock: a thread that waits for its file sees it.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stop_requested = true;
    }
    s.changed.notify_all();
    const std::uint64_t one = 1;
    if (write(s.wake.get(), &one, sizeof one) < 0) {
        // The counter cannot overflow from one write; the flag alone still
        // stops the thread within one wait.
    }
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        finished = s.changed.wait_for(lock, std::chrono::milliseconds(SOUND_STOP_LIMIT_MS), [&] { return s.finished; });
    }
    thread_started_ = false;
    if (finished) {
        pthread_join(thread_, nullptr);
    } else {
        pthread_detach(thread_);  // it holds its own reference to the shared state
        left_behind_ = true;
    }
}

bool WavPlayer::playing() const {
    if (!running_) return false;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->streaming;
}

std::string WavPlayer::take_loss() {
    if (shared_ == nullptr) return "";
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->loss_taken || shared_->loss.empty()) return "";
    shared_->loss_taken = true;
    return shared_->loss;
}
