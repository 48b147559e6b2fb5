#include "linux/linux_platform.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "key_decoder.h"
#include "status_line.h"

namespace {

// The only state the signal handlers touch: they set these flags, and the
// main thread acts on them between polls, where it is safe to write to the
// terminal and change its modes. The handlers run on the main thread only,
// since every other thread blocks these signals.
volatile std::sig_atomic_t caught_terminating_signal = 0;
volatile std::sig_atomic_t stop_asked = 0;  // Ctrl+Z

constexpr char ERASE_LINE[] = "\r\x1b[K";

bool in_foreground(int fd) {
    const pid_t group = tcgetpgrp(fd);
    return group != -1 && group == getpgrp();
}

void on_terminating_signal(int sig) {
    caught_terminating_signal = sig;
}

void on_terminal_stop(int) {
    stop_asked = 1;
}

// A terminal call from the background then fails with EINTR instead of
// stopping the program.
void on_background_terminal_access(int) {}

struct Handled {
    int sig;
    void (*handler)(int);
};
constexpr Handled HANDLED_SIGNALS[] = {
    {SIGINT, on_terminating_signal},          {SIGTERM, on_terminating_signal},
    {SIGHUP, on_terminating_signal},          {SIGTSTP, on_terminal_stop},
    {SIGTTOU, on_background_terminal_access}, {SIGTTIN, on_background_terminal_access},
};

void install(int sig, void (*handler)(int), struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal cuts the sleep short
    sigaction(sig, &action, previous);
    // What the parent chose to ignore (nohup, a background job of a script)
    // stays ignored.
    if (previous->sa_handler == SIG_IGN) sigaction(sig, previous, nullptr);
}

}  // namespace

LinuxPlatform::LinuxPlatform() {
    static_assert(std::size(HANDLED_SIGNALS) == HANDLED_SIGNAL_COUNT);
    caught_terminating_signal = 0;
    stop_asked = 0;
    for (int k = 0; k < HANDLED_SIGNAL_COUNT; ++k) install(HANDLED_SIGNALS[k].sig, HANDLED_SIGNALS[k].handler, &previous_actions_[k]);
    input_is_terminal_ = isatty(STDIN_FILENO) == 1;
    status_on_terminal_ = isatty(STDERR_FILENO) == 1;
    take_terminal();
}

LinuxPlatform::~LinuxPlatform() {
    player_.stop();
    // TCSAFLUSH drops what was typed during playback, so it does not spill
    // into the shell.
    give_terminal_back(TCSAFLUSH);
    for (int k = 0; k < HANDLED_SIGNAL_COUNT; ++k) sigaction(HANDLED_SIGNALS[k].sig, &previous_actions_[k], nullptr);
}

// Keys arrive one by one without echo; Ctrl+C and Ctrl+Z keep working. Only
// in the foreground: a background job leaves the terminal to the shell.
void LinuxPlatform::take_terminal() {
    if (!input_is_terminal_ || have_modes_ || !in_foreground(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &original_modes_) != 0) return;
    termios wait_modes = original_modes_;
    wait_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    wait_modes.c_cc[VMIN] = 1;
    wait_modes.c_cc[VTIME] = 0;
    have_modes_ = tcsetattr(STDIN_FILENO, TCSANOW, &wait_modes) == 0;
}

void LinuxPlatform::give_terminal_back(int when) {
    if (!have_modes_) return;
    have_modes_ = false;
    if (in_foreground(STDIN_FILENO)) tcsetattr(STDIN_FILENO, when, &original_modes_);
}

// Ctrl+Z: give the shell a clean line and its terminal modes, then stop for
// real. On fg the next poll takes the terminal again and redraws the line.
void LinuxPlatform::suspend_if_asked() {
    if (stop_asked == 0) return;
    stop_asked = 0;
    clear_status();
    give_terminal_back(TCSANOW);
    std::fflush(stdout);
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // unblocked on this thread
    struct sigaction ours {};
    install(SIGTSTP, on_terminal_stop, &ours);  // the saved action stays the one from before the wait
    take_terminal();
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

std::uint32_t LinuxPlatform::tick_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps like a 32-bit tick counter
}

void LinuxPlatform::sleep_ms(std::uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Sleep on after a stop and continue or a resize, not after a terminating signal.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && caught_terminating_signal == 0) {
        suspend_if_asked();
    }
}

int LinuxPlatform::caught_signal() {
    return caught_terminating_signal;
}

bool LinuxPlatform::keys_readable() const {
    // A terminal read from the background would stop the whole program.
    return !input_ended_ && (!input_is_terminal_ || in_foreground(STDIN_FILENO));
}

bool LinuxPlatform::fill(int timeout_ms) {
    if (pending_count_ > 0) return true;
    if (!keys_readable()) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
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
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended_ = true;
    return false;
}

int LinuxPlatform::next_byte(int timeout_ms) {
    if (!fill(timeout_ms)) return -1;
    --pending_count_;
    return pending_[pending_first_++];
}

bool LinuxPlatform::key_pending() {
    return fill(0);
}

int LinuxPlatform::read_key() {
    return decode_key([this](int timeout_ms) { return next_byte(timeout_ms); });
}

void LinuxPlatform::show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) {
    suspend_if_asked();
    take_terminal();  // after fg
    const std::string loss = player_.take_loss();
    if (!loss.empty()) {
        clear_status();
        std::fprintf(stderr, "warning: sound lost: %s\n", loss.c_str());
        sound_lost_ = true;
    }
    if (!status_on_terminal_ || !in_foreground(STDERR_FILENO)) return;
    winsize size{};
    const int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string text = status_line_text(elapsed_ms, track_ms, width, sound && !sound_lost_);
    // Redrawn when it changes, or when a stop erased it.
    if (status_visible_ && text == status_text_) return;
    status_text_ = text;
    const std::string out = "\r" + text + "\x1b[K";
    status_visible_ = write(STDERR_FILENO, out.data(), out.size()) > 0;
}

void LinuxPlatform::clear_status() {
    if (!status_visible_) return;
    status_visible_ = false;
    if (in_foreground(STDERR_FILENO) && write(STDERR_FILENO, ERASE_LINE, sizeof ERASE_LINE - 1) < 0) {
        // Nothing more to do for a terminal that is gone.
    }
}

void exit_by_signal(int signal) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Die by the signal itself, so that the shell knows the program was
    // interrupted (a loop of runs stops at Ctrl+C) and shows 128 + signal.
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::_Exit(128 + signal);  // only if the signal could not end the process
}

int play_and_wait(const char* path, std::uint32_t track_ms) {
    int signal = 0;
    bool left_behind = false;
    {
        LinuxPlatform platform;
        signal = play_and_wait(path, track_ms, platform);
        left_behind = platform.sound_thread_left_behind();
    }
    if (left_behind) {
        // A sound thread stuck in the sound library (a frozen server) may
        // hold locks that its exit handlers would wait for.
        if (signal != 0) exit_by_signal(signal);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    return signal;
}
