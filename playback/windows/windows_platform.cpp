// The wait on Windows: PlaySoundW, the console keyboard (_kbhit and _getch)
// or the bytes of a redirected standard input, GetTickCount and Sleep,
// Ctrl+C and Ctrl+Break, and the status line on a console.
#include <windows.h>

#include <conio.h>
#include <io.h>
#include <mmsystem.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "key_decoder.h"
#include "status_draw.h"
#include "status_line.h"
#include "system_platform.h"
#include "terminal_text.h"
#include "windows/windows_keys.h"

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

struct SystemPlatform::State {
    void write_status(const std::string& text);
    void clear_status();

    bool playing = false;

    HANDLE input = nullptr;
    bool input_is_console = false;
    DWORD original_input_mode = 0;
    bool input_mode_changed = false;
    // Standard input that is a pipe or a file, read by a thread of its own.
    std::shared_ptr<RedirectedKeys> redirected;

    HANDLE status = nullptr;  // standard error, when it is a console
    DWORD original_status_mode = 0;
    bool status_mode_changed = false;
    bool status_vt = false;  // the console takes virtual-terminal sequences
    bool status_visible = false;
    std::string status_text;
};

// PlaySound takes a name or memory, not a descriptor: Windows plays the file
// at the path, which the program has just put there.
SystemPlatform::SystemPlatform(int file_fd, EarlySound*) : state_(std::make_unique<State>()) {
    if (file_fd >= 0) _close(file_fd);
    State& s = *state_;
    caught_control_event = 0;
    SetConsoleCtrlHandler(on_console_control, TRUE);

    s.input = GetStdHandle(STD_INPUT_HANDLE);
    if (valid(s.input) && GetConsoleMode(s.input, &s.original_input_mode)) {
        s.input_is_console = true;
        // Ctrl+C comes as a control event, not as a key, also when the shell
        // left the console otherwise.
        if ((s.original_input_mode & ENABLE_PROCESSED_INPUT) == 0 &&
            SetConsoleMode(s.input, s.original_input_mode | ENABLE_PROCESSED_INPUT)) {
            s.input_mode_changed = true;
        }
    } else if (valid(s.input)) {
        s.redirected = std::make_shared<RedirectedKeys>();
        std::thread(read_redirected_keys, s.redirected, s.input).detach();
    }

    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (valid(error) && GetConsoleMode(error, &s.original_status_mode)) {
        s.status = error;
        if ((s.original_status_mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
            s.status_vt = true;
        } else if (SetConsoleMode(error, s.original_status_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
            s.status_vt = true;
            s.status_mode_changed = true;
        }
    }
}

SystemPlatform::~SystemPlatform() {
    State& s = *state_;
    stop_playback();
    s.clear_status();
    if (s.status_mode_changed) SetConsoleMode(s.status, s.original_status_mode);
    if (s.input_is_console) {
        // What was typed during playback does not spill into the shell.
        FlushConsoleInputBuffer(s.input);
        if (s.input_mode_changed) SetConsoleMode(s.input, s.original_input_mode);
    }
    SetConsoleCtrlHandler(on_console_control, FALSE);
}

bool SystemPlatform::start_playback(const char* path) {
    // An asynchronous PlaySoundW returns TRUE before it has looked for a
    // device, so whether there is one is asked first.
    if (waveOutGetNumDevs() == 0) {
        std::fputs("warning: no sound: no audio output device\n", stderr);
        return false;
    }
    // The path is UTF-8; PlaySoundW takes any name.
    const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
    if (!PlaySoundW(wide.c_str(), nullptr, SND_FILENAME | SND_ASYNC)) {
        std::string shown = path;
        if (state_->status != nullptr) shown = escape_control_characters(shown);
        std::fprintf(stderr, "warning: no sound: PlaySoundW could not play %s\n", shown.c_str());
        return false;
    }
    state_->playing = true;
    return true;
}

void SystemPlatform::stop_playback() {
    if (!state_->playing) return;
    PlaySoundW(nullptr, nullptr, 0);
    state_->playing = false;
}

std::uint32_t SystemPlatform::tick_ms() {
    return GetTickCount();
}

// The console cannot be waited on for a key alone (it signals mouse and focus
// events too), so the wait sleeps its whole interval.
void SystemPlatform::wait_for_key(std::uint32_t ms) {
    Sleep(ms);
}

void SystemPlatform::sleep_ms(std::uint32_t ms) {
    Sleep(ms);
}

int SystemPlatform::caught_signal() {
    return caught_control_event;
}

bool SystemPlatform::key_pending() {
    State& s = *state_;
    if (s.input_is_console) {
        // Returns at once. wine's console on a terminal reads the terminal's
        // bytes only for a caller that waits on the handle, and _kbhit peeks.
        WaitForSingleObject(s.input, 0);
        return _kbhit() != 0;
    }
    if (!s.redirected) return false;
    const std::lock_guard<std::mutex> hold(s.redirected->lock);
    return !s.redirected->bytes.empty();
}

int SystemPlatform::read_key() {
    State& s = *state_;
    if (s.input_is_console) return decode_console_key(_getch(), [] { return _getch(); });
    if (!s.redirected) return KEY_NONE;
    // A pipe carries the bytes a terminal would send, escape sequences and all.
    RedirectedKeys& keys = *s.redirected;
    return decode_key([&keys](int timeout_ms) { return next_redirected_byte(keys, timeout_ms); });
}

void SystemPlatform::State::write_status(const std::string& text) {
    DWORD written = 0;
    status_visible = WriteConsoleA(status, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

void SystemPlatform::show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) {
    State& s = *state_;
    if (s.status == nullptr) return;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const int width = GetConsoleScreenBufferInfo(s.status, &info) && info.srWindow.Right > info.srWindow.Left
                          ? info.srWindow.Right - info.srWindow.Left + 1
                          : 80;
    std::string text = status_line_text(elapsed_ms, track_ms, width, sound);
    if (s.status_visible && text == s.status_text) return;
    const std::string out = status_draw(s.status_visible ? s.status_text : "", text, s.status_vt);
    s.status_text = std::move(text);
    s.write_status(out);
}

void SystemPlatform::State::clear_status() {
    if (!status_visible) return;
    write_status(status_erase(status_text, status_vt));
    status_visible = false;
}

void SystemPlatform::clear_status() {
    state_->clear_status();
}

bool SystemPlatform::must_end_at_once() const {
    return false;
}

void exit_by_signal(int) {
    std::fflush(stdout);
    // What a console program that Ctrl+C or Ctrl+Break ends without a handler
    // of its own exits with (cmd shows -1073741510), so that a script running
    // this program sees the usual value.
    std::exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

// PlaySound opens the device for the file it is given: nothing to open early.
struct EarlySound::State {};

EarlySound::EarlySound(int, unsigned) : state_(std::make_unique<State>()) {}

EarlySound::~EarlySound() = default;

bool EarlySound::close() {
    return true;
}

int play_and_wait(const char* path, int file_fd, std::uint32_t track_ms, EarlySound* early) {
    SystemPlatform platform(file_fd, early);
    return play_and_wait(path, track_ms, platform);
}
