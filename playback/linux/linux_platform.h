// The playback wait on Linux: ALSA sound, keys from standard input, the
// monotonic clock, signals and the status line on a terminal.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string>

#include "linux/linux_sound.h"
#include "playback.h"

class LinuxPlatform final : public PlaybackPlatform {
public:
    // Takes over the signals that end or suspend the wait and, while the
    // program is in the terminal's foreground, the terminal (no echo, no line
    // editing); the destructor gives both back.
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
    void show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) override;
    void clear_status() override;

    // True when the sound thread could not be stopped in time; see WavPlayer.
    bool sound_thread_left_behind() const { return player_.thread_left_behind(); }

private:
    int next_byte(int timeout_ms);
    bool fill(int timeout_ms);
    bool keys_readable() const;
    void take_terminal();
    void give_terminal_back(int when);
    void suspend_if_asked();

    WavPlayer player_;
    bool sound_lost_ = false;
    bool input_is_terminal_ = false;
    bool input_ended_ = false;
    unsigned char pending_[64] = {};
    int pending_first_ = 0;
    int pending_count_ = 0;
    bool status_on_terminal_ = false;
    bool status_visible_ = false;
    std::string status_text_;
    bool have_modes_ = false;  // our modes are on the terminal
    termios original_modes_{};
    // The actions before the wait of the signals it handles: SIGINT, SIGTERM,
    // SIGHUP, SIGTSTP, SIGTTOU and SIGTTIN.
    static constexpr int HANDLED_SIGNAL_COUNT = 6;
    struct sigaction previous_actions_[HANDLED_SIGNAL_COUNT] = {};
};
