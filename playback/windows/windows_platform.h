// The playback wait on Windows: PlaySoundA, the console keyboard (_kbhit and
// _getch) or the bytes of a redirected standard input, GetTickCount and
// Sleep, Ctrl+C and Ctrl+Break, and the status line on a console.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "playback.h"

struct RedirectedKeys;

class WindowsPlatform final : public PlaybackPlatform {
public:
    // Takes Ctrl+C and Ctrl+Break and the console's modes; the destructor
    // gives them back.
    WindowsPlatform();
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    bool start_playback(const char* path) override;
    void stop_playback() override;
    std::uint32_t tick_ms() override;
    void sleep_ms(std::uint32_t ms) override;
    bool key_pending() override;
    int read_key() override;
    int caught_signal() override;
    void show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) override;
    void clear_status() override;

private:
    void write_status(const std::string& text);

    bool playing_ = false;

    HANDLE input_ = nullptr;
    bool input_is_console_ = false;
    DWORD original_input_mode_ = 0;
    bool input_mode_changed_ = false;
    // Standard input that is a pipe or a file, read by a thread of its own.
    std::shared_ptr<RedirectedKeys> redirected_;

    HANDLE status_ = nullptr;  // standard error, when it is a console
    DWORD original_status_mode_ = 0;
    bool status_mode_changed_ = false;
    bool status_vt_ = false;  // the console takes virtual-terminal sequences
    bool status_visible_ = false;
    std::string status_text_;
};
