/*
 * Serves the playback wait on a terminal. The constructor saves the old signal actions and
 * terminal modes in file-level variables, because signal handlers cannot reach an object; two live
 * platforms would therefore overwrite each other's saved state. Keys go from read() in fill()
 * through pending_ and next_byte() to decode_key(). A terminating signal only leaves its number
 * behind, which cuts sleep_ms() short and is reported by caught_signal(), and the destructor then
 * gives the terminal back.
 */
#include "app/linux_platform.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/key_decoder.h"
#include "app/status_line.h"

namespace {

// Shared with the signal handlers.
volatile std::sig_atomic_t caught_terminating_signal = 0;
volatile std::sig_atomic_t terminal_modes_changed = 0;
volatile std::sig_atomic_t status_line_visible = 0;
constexpr char ERASE_LINE[] = "\r\x1b[K";
termios original_modes{};
termios wait_modes{};

constexpr int TERMINATING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
struct sigaction previous_tstp_action;
struct sigaction previous_cont_action;

// tcgetpgrp gives -1 when standard input is not the controlling terminal, which counts as
// background here.
bool in_foreground() {
    const pid_t group = tcgetpgrp(STDIN_FILENO);
    return group != -1 && group == getpgrp();
}

void on_terminating_signal(int sig) {
    caught_terminating_signal = sig;
}

// After bg the process continues without owning the terminal. Changing the modes then would raise
// SIGTTOU and stop it again, hence the foreground test. errno is put back because the interrupted
// code may be about to read it, as sleep_ms() does.
void on_continue(int) {
    const int saved_errno = errno;
    if (terminal_modes_changed && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &wait_modes);
    errno = saved_errno;
}

// Ctrl+Z: give the shell its terminal back, then stop for real. The continue
// handler takes the terminal again on fg.
void on_terminal_stop(int) {
    const int saved_errno = errno;
    // Clearing the flag makes show_status() draw again after fg even when the text has not
    // changed.
    if (status_line_visible && write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1) > 0) status_line_visible = 0;
    if (terminal_modes_changed) tcsetattr(STDIN_FILENO, TCSANOW, &original_modes);
    // With this handler still installed, raise() would call it again instead of stopping the
    // process.
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    // A signal is blocked while its own handler runs, so without this raise() would only leave
    // SIGTSTP pending. Unblocked, the process stops inside raise() and goes on from there once
    // continued.
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    raise(SIGTSTP);
    // Installed again so that the next Ctrl+Z takes the same path.
    struct sigaction again {};
    again.sa_handler = on_terminal_stop;
    sigemptyset(&again.sa_mask);
    sigaction(SIGTSTP, &again, nullptr);
    errno = saved_errno;
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal cuts the sleep short
    sigaction(sig, &action, previous);
}

}  // namespace

LinuxPlatform::LinuxPlatform() {
    caught_terminating_signal = 0;
    for (int k = 0; k < 3; ++k) install(TERMINATING_SIGNALS[k], on_terminating_signal, &previous_actions[k]);

    input_is_terminal_ = isatty(STDIN_FILENO) == 1;
    // Started in the background, the program leaves the terminal alone. original_modes must be
    // read before anything changes, as it is what the stop handler and the destructor restore.
    if (input_is_terminal_ && in_foreground() && tcgetattr(STDIN_FILENO, &original_modes) == 0) {
        // Keys arrive one by one without echo; Ctrl+C and Ctrl+Z keep working.
        wait_modes = original_modes;
        wait_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // read() returns as soon as one byte is there and sets no time limit of its own; the
        // timeouts come from poll() in fill().
        wait_modes.c_cc[VMIN] = 1;
        wait_modes.c_cc[VTIME] = 0;
        install(SIGTSTP, on_terminal_stop, &previous_tstp_action);
        install(SIGCONT, on_continue, &previous_cont_action);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &wait_modes) == 0) terminal_modes_changed = 1;
    }
    status_on_terminal_ = isatty(STDERR_FILENO) == 1;
}

LinuxPlatform::~LinuxPlatform() {
    player_.stop();
    if (terminal_modes_changed) {
        // TCSAFLUSH drops what was typed during playback, so it does not
        // spill into the shell.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &original_modes);
        // From here on a SIGCONT no longer puts the wait modes back over the restored ones.
        terminal_modes_changed = 0;
        sigaction(SIGTSTP, &previous_tstp_action, nullptr);
        sigaction(SIGCONT, &previous_cont_action, nullptr);
    }
    for (int k = 0; k < 3; ++k) sigaction(TERMINATING_SIGNALS[k], &previous_actions[k], nullptr);
}

bool LinuxPlatform::start_playback(const char* path) {
    std::string reason;
    if (player_.start(path, &reason)) return true;
    std::fprintf(stderr, "warning: no sound: %s\n", reason.c_str());
    return false;
}

void LinuxPlatform::stop_playback() {
    player_.stop();
}

// 5 s and 250000000 ns give 5250. The result wraps after about 49.7 days, so times are to be
// compared by unsigned subtraction, which stays right across one wrap.
std::uint32_t LinuxPlatform::tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps like a 32-bit tick counter
}

void LinuxPlatform::sleep_ms(std::uint32_t ms) {
    // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. nanosleep writes
    // the time remaining back into left, so a repeated call does not start the wait over.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Sleep on after a stop and continue or a resize, not after a terminating signal.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && caught_terminating_signal == 0) {
    }
}

int LinuxPlatform::caught_signal() {
    return caught_terminating_signal;
}

bool LinuxPlatform::keys_readable() const {
    // A terminal read from the background would stop the whole program.
    return !input_ended_ && (!input_is_terminal_ || in_foreground());
}

// True when pending_ holds at least one byte. It reads only once the buffer is empty, so no unread
// key is overwritten. A timeout of 0 just looks; a negative one waits without limit.
bool LinuxPlatform::fill(int timeout_ms) {
    if (pending_count_ > 0) return true;
    if (!keys_readable()) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    // A timeout, or an error such as a signal during the wait. Input is not marked as ended, so a
    // later call tries again.
    if (ready <= 0) return false;
    if ((p.revents & POLLNVAL) != 0) {  // standard input is closed
        input_ended_ = true;
        return false;
    }
    const ssize_t n = read(STDIN_FILENO, pending_, sizeof pending_);
    if (n > 0) {
        pending_first_ = 0;
        pending_count_ = static_cast<int>(n);
        return true;
    }
    // At end of file poll() would report the input readable on every call, so the flag ends the
    // asking. EINTR and EAGAIN pass and leave it open.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended_ = true;
    return false;
}

int LinuxPlatform::next_byte(int timeout_ms) {
    if (!fill(timeout_ms)) return -1;
    --pending_count_;
    // The buffer is unsigned, so byte 0xFF comes back as 255 and cannot be mistaken for the -1
    // that means no byte.
    return pending_[pending_first_++];
}

bool LinuxPlatform::key_pending() {
    return fill(0);
}

int LinuxPlatform::read_key() {
    return decode_key([this](int timeout_ms) { return next_byte(timeout_ms); });
}

void LinuxPlatform::show_status(std::uint32_t elapsed_ms, bool sound) {
    if (!status_on_terminal_) return;
    winsize size{};
    // Asked anew on each call, so a resized window is followed; 80 columns stand in when the size
    // is unknown or reported as 0.
    const int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string text = status_line_text(elapsed_ms, width, sound);
    // Redrawn when it changes, or when a stop erased it.
    if (status_line_visible && text == status_text_) return;
    status_text_ = text;
    // Erasing to the end of the line removes what a longer earlier text left behind.
    const std::string out = "\r" + text + "\x1b[K";
    status_line_visible = write(STDERR_FILENO, out.data(), out.size()) > 0;
}

void LinuxPlatform::clear_status() {
    if (!status_line_visible) return;
    // A failed write keeps the flag set, so the next call tries to erase again.
    status_line_visible = write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1) < 0;
}

// SIGINT, number 2, ends with status 130. std::exit does not destroy local objects, so a
// LinuxPlatform must be gone before this call, or the terminal would stay without echo.
void exit_by_signal(int signal) {
    std::fflush(stdout);
    std::exit(128 + signal);  // the shell's convention
}

int play_and_wait(const char* path) {
    LinuxPlatform platform;
    return play_and_wait(path, platform);
}
