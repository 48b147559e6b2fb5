#include "windows/windows_platform.h"

#include <conio.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "key_decoder.h"
#include "status_line.h"
#include "windows/windows_keys.h"
#include "windows/windows_status.h"

// The bytes of a standard input that is not a console. A pipe cannot be
// polled on every system that runs this program, so a thread reads it and
// the wait takes the bytes from here; the thread is left blocked in its read
// when the wait ends.
struct RedirectedKeys {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<unsigned char> bytes;
    bool ended = false;
};

namespace {

// Enough for any burst of typing; a large file given as input is read no
// further ahead than this.
constexpr std::size_t REDIRECTED_KEYS_AHEAD = 4096;

std::atomic<int> caught_control_event{0};

BOOL WINAPI on_console_control(DWORD event) {
    if (event == CTRL_C_EVENT) {
        caught_control_event = SIGINT;
        return TRUE;
    }
    if (event == CTRL_BREAK_EVENT) {
        caught_control_event = SIGBREAK;
        return TRUE;
    }
    return FALSE;  // closing the console, logging off: the system's default
}

void read_redirected_keys(const std::shared_ptr<RedirectedKeys>& keys, HANDLE input) {
    unsigned char chunk[256];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(input, chunk, sizeof chunk, &count, nullptr) || count == 0) break;
        std::unique_lock<std::mutex> hold(keys->lock);
        keys->changed.wait(hold, [&] { return keys->bytes.size() < REDIRECTED_KEYS_AHEAD; });
        keys->bytes.insert(keys->bytes.end(), chunk, chunk + count);
        keys->changed.notify_all();
    }
    // End of input, a broken pipe or a read error: no more keys.
    const std::lock_guard<std::mutex> hold(keys->lock);
    keys->ended = true;
    keys->changed.notify_all();
}

int next_redirected_byte(RedirectedKeys& keys, int timeout_ms) {
    std::unique_lock<std::mutex> hold(keys.lock);
    keys.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] { return !keys.bytes.empty() || keys.ended; });
    if (keys.bytes.empty()) return -1;
    const int byte = keys.bytes.front();
    keys.bytes.pop_front();
    keys.changed.notify_all();
    return byte;
}

bool valid(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

WindowsPlatform::WindowsPlatform() {
    caught_control_event = 0;
    SetConsoleCtrlHandler(on_console_control, TRUE);

    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (valid(input_) && GetConsoleMode(input_, &original_input_mode_)) {
        input_is_console_ = true;
        // Ctrl+C comes as a control event, not as a key, also when the shell
        // left the console otherwise.
        if ((original_input_mode_ & ENABLE_PROCESSED_INPUT) == 0 &&
            SetConsoleMode(input_, original_input_mode_ | ENABLE_PROCESSED_INPUT)) {
            input_mode_changed_ = true;
        }
    } else if (valid(input_)) {
        redirected_ = std::make_shared<RedirectedKeys>();
        std::thread(read_redirected_keys, redirected_, input_).detach();
    }

    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (valid(error) && GetConsoleMode(error, &original_status_mode_)) {
        status_ = error;
        if ((original_status_mode_ & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            status_vt_ = true;
        } else if (SetConsoleMode(error, original_status_mode_ | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            status_vt_ = true;
            status_mode_changed_ = true;
        }
    }
}

WindowsPlatform::~WindowsPlatform() {
    stop_playback();
    clear_status();
    if (status_mode_changed_) SetConsoleMode(status_, original_status_mode_);
    if (input_is_console_) {
        // What was typed during playback does not spill into the shell.
        FlushConsoleInputBuffer(input_);
        if (input_mode_changed_) SetConsoleMode(input_, original_input_mode_);
    }
    SetConsoleCtrlHandler(on_console_control, FALSE);
}

bool WindowsPlatform::start_playback(const char* path) {
    // An asynchronous PlaySoundA returns TRUE before it has looked for a
    // device, so whether there is one is asked first.
    if (waveOutGetNumDevs() == 0) {
        std::fputs("warning: no sound: no audio output device\n", stderr);
        return false;
    }
    if (!PlaySoundA(path, nullptr, SND_FILENAME | SND_ASYNC)) {
        std::fprintf(stderr, "warning: no sound: PlaySoundA could not play %s\n", path);
        return false;
    }
    playing_ = true;
    return true;
}

void WindowsPlatform::stop_playback() {
    if (!playing_) return;
    PlaySoundA(nullptr, nullptr, 0);
    playing_ = false;
}

std::uint32_t WindowsPlatform::tick_ms() {
    return GetTickCount();
}

void WindowsPlatform::sleep_ms(std::uint32_t ms) {
    Sleep(ms);
}

int WindowsPlatform::caught_signal() {
    return caught_control_event;
}

bool WindowsPlatform::key_pending() {
    if (input_is_console_) {
        // Returns at once. wine's console on a terminal reads the terminal's
        // bytes only for a caller that waits on the handle, and _kbhit peeks.
        WaitForSingleObject(input_, 0);
        return _kbhit() != 0;
    }
    if (!redirected_) return false;
    const std::lock_guard<std::mutex> hold(redirected_->lock);
    return !redirected_->bytes.empty();
}

int WindowsPlatform::read_key() {
    if (input_is_console_) return decode_console_key(_getch(), [] { return _getch(); });
    if (!redirected_) return KEY_NONE;
    // A pipe carries the bytes a terminal would send, escape sequences and all.
    return decode_key([this](int timeout_ms) { return next_redirected_byte(*redirected_, timeout_ms); });
}

void WindowsPlatform::write_status(const std::string& text) {
    DWORD written = 0;
    status_visible_ = WriteConsoleA(status_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

void WindowsPlatform::show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) {
    if (status_ == nullptr) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const int width = GetConsoleScreenBufferInfo(status_, &info) && info.srWindow.Right > info.srWindow.Left
                          ? info.srWindow.Right - info.srWindow.Left + 1
                          : 80;
    std::string text = status_line_text(elapsed_ms, track_ms, width, sound);
    if (status_visible_ && text == status_text_) return;
    const std::string out = console_status_draw(status_visible_ ? status_text_ : "", text, status_vt_);
    status_text_ = std::move(text);
    write_status(out);
}

void WindowsPlatform::clear_status() {
    if (!status_visible_) return;
    write_status(console_status_erase(status_text_, status_vt_));
    status_visible_ = false;
}

void exit_by_signal(int) {
    std::fflush(stdout);
    // What a console program that Ctrl+C or Ctrl+Break ends without a handler
    // of its own exits with (cmd shows -1073741510), so that a script running
    // this program sees the usual value.
    std::exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

int play_and_wait(const char* path, std::uint32_t track_ms) {
    WindowsPlatform platform;
    return play_and_wait(path, track_ms, platform);
}
