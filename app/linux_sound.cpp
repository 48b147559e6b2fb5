/*
 * Streams PCM frames from a file to an ALSA device on a background thread. start() opens both on
 * the caller's thread and cleans up itself if a step fails; once the thread runs, stream() alone
 * uses fd_ and pcm_ and closes them when it ends. stop() sets the shared atomic flag and joins,
 * and only after that join may the members be used again. stream() looks at the flag between
 * blocks, between writes and while the last frames play out.
 */
#include "app/linux_sound.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr snd_pcm_uframes_t BLOCK_FRAMES = 1024;  // about 23 ms at 44.1 kHz

// ALSA prints its own diagnostics on standard error; we report one line of ours.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Returns fewer than n bytes only at the end of the file, and -1 on an error even if some bytes
// had already arrived. pread leaves the file position alone, so callers pass absolute offsets.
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

}  // namespace

bool WavPlayer::start(const char* path, std::string* reason) {
    // Joins an earlier playback first: its thread still uses fd_ and pcm_, and assigning to a
    // std::thread that is still joinable would end the program.
    stop();
    fd_ = open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        *reason = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The stream is read by offset and bounded by st_size, which a pipe or a device does not
    // offer.
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *reason = std::string(path) + ": not a regular file";
        close(fd_);
        fd_ = -1;
        return false;
    }
    const int fd = fd_;
    std::string format_problem;
    if (!find_pcm_stream([fd](std::uint64_t offset, void* buf, std::size_t n) { return read_fd_at(fd, offset, buf, n); },
                         static_cast<std::uint64_t>(st.st_size), &pcm_stream_, &format_problem)) {
        *reason = std::string(path) + ": " + format_problem;
        close(fd_);
        fd_ = -1;
        return false;
    }

    snd_lib_error_set_handler(quiet_alsa_errors);
    // Non-blocking open: a busy device must not hang the program.
    int err = snd_pcm_open(&pcm_, SOUND_DEVICE, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    // Back to blocking once open, so that snd_pcm_writei waits for room. Otherwise a full buffer
    // would return -EAGAIN and the write loop would spin.
    if (err >= 0) err = snd_pcm_nonblock(pcm_, 0);
    if (err >= 0) {
        err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 static_cast<unsigned>(pcm_stream_.channels), pcm_stream_.frame_rate, 1,
                                 SOUND_LATENCY_US);
        if (err < 0) *reason = std::string("sound device \"") + SOUND_DEVICE + "\" refuses the format: " + snd_strerror(err);
    } else {
        *reason = std::string("cannot open sound device \"") + SOUND_DEVICE + "\": " + snd_strerror(err);
    }
    // The three device calls share this way out: the first to fail leaves err negative, and those
    // after it are not made.
    if (err < 0) {
        if (pcm_ != nullptr) snd_pcm_close(pcm_);
        pcm_ = nullptr;
        close(fd_);
        fd_ = -1;
        return false;
    }

    // Signals belong to the main thread, which polls for them.
    sigset_t all, previous;
    sigfillset(&all);
    // A new thread inherits the mask of its creator, so blocking before it starts leaves no moment
    // in which it could take a signal. The caller's own mask comes back right after.
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    // stop() above left the flag true; it must be cleared before the thread starts, or stream()
    // would end without playing anything.
    stop_requested_ = false;
    try {
        thread_ = std::thread(&WavPlayer::stream, this);
    } catch (const std::system_error& e) {
        *reason = std::string("cannot start the playback thread: ") + e.what();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // No thread exists to close the device and the file, so both are closed here.
    if (!thread_.joinable()) {
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

// May be called repeatedly or without a start. A thread that has played to the end still has to be
// joined, which happens here too.
void WavPlayer::stop() {
    stop_requested_ = true;
    if (thread_.joinable()) thread_.join();
}

void WavPlayer::stream() {
    const std::size_t frame_bytes = static_cast<std::size_t>(pcm_stream_.channels) * 2;
    std::vector<unsigned char> block(BLOCK_FRAMES * frame_bytes);
    std::uint64_t offset = pcm_stream_.data_offset;
    const std::uint64_t end = pcm_stream_.data_offset + pcm_stream_.data_bytes;
    bool failed = false;

    while (!stop_requested_ && !failed && offset < end) {
        // The last block is cut to what is left: 10000 bytes of stereo are read as 4096, 4096 and
        // 1808 bytes, the last being 452 frames.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - offset));
        const long got = read_fd_at(fd_, offset, block.data(), want);
        if (got <= 0) break;  // the file shrank under us: play what was there
        const auto frames = static_cast<snd_pcm_uframes_t>(static_cast<std::size_t>(got) / frame_bytes);
        // Less than one whole frame is left. offset would not advance any more, so going on would
        // read the same bytes forever.
        if (frames == 0) break;
        offset += frames * frame_bytes;

        // One block blocks at most about one period, so a stop is seen soon.
        snd_pcm_uframes_t written = 0;
        while (written < frames && !stop_requested_) {
            const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, block.data() + written * frame_bytes, frames - written);
            if (r >= 0) {
                written += static_cast<snd_pcm_uframes_t>(r);
                continue;
            }
            // After an underrun or a suspend the same frames are written again.
            if (r != -EAGAIN && snd_pcm_recover(pcm_, static_cast<int>(r), 1) < 0) {
                // snd_pcm_recover deals with underruns, interruptions and suspends and hands other
                // errors back; such an error ends both loops and skips the wait for the last
                // notes.
                failed = true;
                break;
            }
        }
    }

    // A track too short to reach the device's start threshold is still only prepared at this point
    // and has to be started by hand.
    if (!stop_requested_ && !failed) {
        // Let the last notes play out; watching the delay instead of a blocking
        // drain keeps a stop during this time immediate.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
        while (!stop_requested_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
            snd_pcm_sframes_t delay = 0;
            // The delay is counted in frames not yet heard: 4410 at 44.1 kHz are 100 ms. An
            // underrun at the end leaves the running state and ends the loop as well.
            if (snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Discards what is still queued, which is what makes a requested stop immediate; after a full
    // playout little or nothing is left.
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    close(fd_);
    fd_ = -1;
}
