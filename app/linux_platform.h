// The playback wait on Linux: ALSA sound, keys from standard input, the
// monotonic clock, signals and the status line on a terminal.
#pragma once

#include <termios.h>

#include <string>

#include "app/linux_sound.h"
#include "app/playback.h"

class LinuxPlatform final : public PlaybackPlatform {
public:
    // Takes over the terminal (no echo, no line editing) and the signals that
    // end the wait; the destructor gives both back.
    LinuxPlatform();
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    bool start_playback(const char* path) override;
    void stop_playback() override;
    std::uint32_t tick_ms() override;
    void sleep_ms(std::uint32_t ms) override;
    bool key_pending() override;
    int read_key() override;
    int caught_signal() override;
    void show_status(std::uint32_t elapsed_ms, bool sound) override;
    void clear_status() override;

private:
    int next_byte(int timeout_ms);
    bool fill(int timeout_ms);
    bool keys_readable() const;

    WavPlayer player_;
    bool input_is_terminal_ = false;
    bool input_ended_ = false;
    unsigned char pending_[64] = {};
    int pending_first_ = 0;
    int pending_count_ = 0;
    bool status_on_terminal_ = false;
    std::string status_text_;
};
