// The wait on this machine: its sound service, keyboard, clock, signals and
// terminal. One declaration, implemented for each system in
// posix/posix_platform.cpp and windows/windows_platform.cpp.
#pragma once

#include <memory>

#include "playback.h"

class SystemPlatform final : public PlaybackPlatform {
public:
    // Takes over what the wait needs: the signals that end or suspend it and,
    // in the foreground, the terminal or console (keys one by one, no echo);
    // the destructor gives all of it back. file_fd, when not -1, is open for
    // reading on the file to play, which start_playback then reads instead of
    // opening its path; the platform closes it. early, when given, is the
    // sound device opened for it, which start_playback takes over.
    explicit SystemPlatform(int file_fd = -1, EarlySound* early = nullptr);
    ~SystemPlatform() override;
    SystemPlatform(const SystemPlatform&) = delete;
    SystemPlatform& operator=(const SystemPlatform&) = delete;

    bool start_playback(const char* path) override;
    void stop_playback() override;
    std::uint32_t tick_ms() override;
    void wait_for_key(std::uint32_t ms) override;
    void sleep_ms(std::uint32_t ms) override;
    bool key_pending() override;
    int read_key() override;
    int caught_signal() override;
    void show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) override;
    void clear_status() override;
#ifndef _WIN32
    bool output_unread() override;
#endif

    // True when the process must end with _exit once the wait is over: a
    // sound thread stuck in the sound library may hold locks that the
    // library's exit handlers would wait for.
    bool must_end_at_once() const;

    struct State;  // each system's own

private:
    std::unique_ptr<State> state_;
};
