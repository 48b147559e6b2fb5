// What a POSIX system's sound layer provides to the wait in posix_platform.cpp:
// a player that streams a 16-bit PCM WAV file, through a descriptor of its
// own, to the system's sound service from a thread of its own. Each system
// implements it in a folder of its own (linux/linux_sound.cpp with ALSA); a
// port to another POSIX system writes its own and adds its branch to
// playback/CMakeLists.txt. No call may wait on the device without a time
// limit, so that a frozen or vanished sound server can neither hang nor spin
// the program.
#pragma once

#include <memory>
#include <string>
#include <pthread.h>

// A device that takes no frame for this long is treated as lost.
constexpr int SOUND_STALL_MS = 2000;
// Opening the device, and stopping, wait at most this long for the sound
// thread; past it the thread is left behind, stuck in the sound library.
constexpr int SOUND_OPEN_LIMIT_MS = 3000;
constexpr int SOUND_STOP_LIMIT_MS = 150;

class WavPlayer {
public:
    WavPlayer();
    WavPlayer(const WavPlayer&) = delete;
    WavPlayer& operator=(const WavPlayer&) = delete;
    ~WavPlayer();

    // Starts opening the device for 16-bit PCM of channels at frame_rate on
    // the sound thread and returns at once, so that start finds it open: the
    // caller writes the file meanwhile. The device takes no sample until
    // start gives it the file; stop closes it. A failure to open it is
    // start's to report.
    void open_early(int channels, unsigned frame_rate);
    // Opens the device, unless open_early did for the file's format, and
    // starts streaming the file: the one open on file_fd, which the player
    // takes over, or else the one at path; false with *reason set when there
    // will be no sound.
    bool start(const char* path, int file_fd, std::string* reason);
    // Drops what is pending and waits for the thread, at most
    // SOUND_STOP_LIMIT_MS.
    void stop();
    // True from a successful start until the file has played out, the sound
    // was lost or stop was called.
    bool playing() const;
    // Why the sound was lost during playback, once; empty otherwise.
    std::string take_loss();
    // True after a start or a stop had to leave the sound thread behind. The
    // process must then end with _exit: the thread may hold locks that the
    // sound library's exit handlers would wait for.
    bool thread_left_behind() const { return left_behind_; }

    // What the sound thread and the player share; each system's own.
    struct Shared;

private:
    // Starts the sound thread on shared; false with *reason set when it cannot.
    bool launch(const std::shared_ptr<Shared>& shared, std::string* reason);

    std::shared_ptr<Shared> shared_;
    pthread_t thread_{};
    // True from the sound thread's start until it is joined or detached.
    bool thread_started_ = false;
    bool running_ = false;
    // True from an open_early that started the sound thread until start or
    // stop: the thread is waiting for start to give it a file.
    bool opened_early_ = false;
    bool left_behind_ = false;
};
