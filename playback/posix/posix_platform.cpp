// The wait on a POSIX system: the system's sound layer (system_sound.h), keys
// from standard input, the monotonic clock less the time spent stopped,
// signals and the status line on a terminal.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "key_decoder.h"
#include "posix/system_sound.h"
#include "status_draw.h"
#include "status_line.h"
#include "system_platform.h"
#include "terminal_text.h"

namespace {

// The only state the signal handlers touch. The handlers of the signals that
// someone sends (Ctrl+C, kill) set a flag, and the main thread acts on it
// between polls, where it may stop the sound, write to the terminal and
// change its modes; those run on the main thread, since every other thread
// blocks them. The handlers of the signals that report a fault of the program
// itself (SIGSEGV, SIGABRT, ...) cannot wait for that: they give the terminal
// back themselves, with calls that are safe in a handler.
volatile std::sig_atomic_t caught_terminating_signal = 0;
volatile std::sig_atomic_t stop_asked = 0;  // Ctrl+Z
// How many times the process was continued (SIGCONT) during the wait: after a
// stop, which no handler sees, the clock leaves the time stopped out.
volatile std::sig_atomic_t continues = 0;
// The descriptor the status line is drawn on, where the fault handler erases
// it.
volatile std::sig_atomic_t status_fd_for_fault_handler = STDERR_FILENO;
volatile std::sig_atomic_t fault_handler_has_modes = 0;
termios modes_for_fault_handler{};
// What erases the status line drawn last; empty while none is shown.
char erase_for_fault_handler[512];
volatile std::sig_atomic_t erase_for_fault_handler_bytes = 0;
struct sigaction actions_before_wait[NSIG] = {};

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

void on_continue(int) {
    continues = continues + 1;
}

// A terminal call from the background then fails with EINTR instead of
// stopping the program.
void on_background_terminal_access(int) {}

void on_fault(int sig, siginfo_t* info, void*) {
    if (fault_handler_has_modes != 0 && in_foreground(STDIN_FILENO)) {
        tcsetattr(STDIN_FILENO, TCSANOW, &modes_for_fault_handler);
    }
    const auto erase_bytes = static_cast<std::size_t>(erase_for_fault_handler_bytes);
    if (erase_bytes > 0 && write(status_fd_for_fault_handler, erase_for_fault_handler, erase_bytes) < 0) {
        // A terminal that is gone needs no erasing.
    }
    // The action from before the wait (the default, which may dump core, or
    // a sanitizer's report) then handles it: a fault happens again as this
    // handler returns; a signal that was sent is sent once more.
    sigaction(sig, &actions_before_wait[sig], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

// The signals whose default action ends the process and which come from
// outside: Ctrl+C, Ctrl+\, a hang-up, kill, a closed pipe, timers and limits.
std::vector<int> sent_terminating_signals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGXFSZ, SIGPWR};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    return signals;
}

// The signals of a fault in the program itself, which also end it.
constexpr int FAULT_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

void install(int sig, void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;  // by default no SA_RESTART: a signal cuts the wait short
    sigaction(sig, &action, nullptr);
}

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A descriptor of its own on the terminal at fd, which writes without
// blocking (a stopped terminal, Ctrl+S from another program), so that the
// status line never holds up the wait. O_NONBLOCK on fd itself would change
// the shell's descriptor too. -1 where the terminal cannot be opened again.
int non_blocking_terminal(int fd) {
    struct stat was {};
    if (fstat(fd, &was) != 0 || !S_ISCHR(was.st_mode)) return -1;
    const char* name = ttyname(fd);
    if (name == nullptr) return -1;
    const int opened = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return -1;
    struct stat now {};
    if (fstat(opened, &now) != 0 || now.st_rdev != was.st_rdev) {
        close(opened);
        return -1;
    }
    return opened;
}

// Saves sig's action before the wait; false when the parent chose to ignore
// it (nohup, a background job of a script), which then stays ignored.
bool save_unless_ignored(int sig) {
    sigaction(sig, nullptr, &actions_before_wait[sig]);
    return actions_before_wait[sig].sa_handler != SIG_IGN;
}

// Whether the terminal on standard error takes the sequence that erases to
// the end of the line; a dumb one (Emacs' shell, some serial consoles) is
// drawn on with carriage returns and spaces alone.
bool terminal_takes_sequences() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

struct EarlySound::State {
    std::unique_ptr<WavPlayer> player;  // until the playback's platform takes it
};

struct SystemPlatform::State {
    int next_byte(int timeout_ms);
    bool fill(int timeout_ms);
    bool keys_readable() const;
    void take_terminal();
    void give_terminal_back(int when);
    void suspend_if_asked();
    void write_status(const std::string& out, const std::string& widest);
    bool write_to_terminal(const std::string& out);
    void clear_status();
    void nap(std::uint32_t ms, bool for_keys);
    std::uint32_t tick();

    std::unique_ptr<WavPlayer> player;
    int file_fd = -1;  // the file to play, until playback takes it
    // The clock: the monotonic one less the time spent stopped.
    std::int64_t last_tick_ms = -1;
    std::int64_t stopped_ms = 0;
    int continues_seen = 0;
    std::vector<int> handled;  // the signals whose actions the wait changed
    bool sound_lost = false;
    bool input_is_terminal = false;
    bool input_ended = false;
    unsigned char pending[MAX_KEYS_PER_POLL] = {};
    int pending_first = 0;
    int pending_count = 0;
    bool status_on_terminal = false;
    int status_fd = STDERR_FILENO;  // non-blocking where it can be
    bool status_sequences = true;
    bool status_visible = false;
    std::string status_text;
    bool have_modes = false;  // our modes are on the terminal
    termios original_modes{};
};

SystemPlatform::SystemPlatform(int file_fd, EarlySound* early) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.file_fd = file_fd;
    if (early != nullptr && early->state() != nullptr) s.player = std::move(early->state()->player);
    if (s.player == nullptr) s.player = std::make_unique<WavPlayer>();
    caught_terminating_signal = 0;
    stop_asked = 0;
    continues = 0;
    for (int sig : sent_terminating_signals()) {
        if (save_unless_ignored(sig)) {
            install(sig, on_terminating_signal);
            s.handled.push_back(sig);
        }
    }
    const std::pair<int, void (*)(int)> job_control[] = {
        {SIGTSTP, on_terminal_stop}, {SIGTTOU, on_background_terminal_access}, {SIGTTIN, on_background_terminal_access}};
    for (const auto& [sig, handler] : job_control) {
        if (save_unless_ignored(sig)) {
            install(sig, handler);
            s.handled.push_back(sig);
        }
    }
    // SA_RESTART: a continue, unlike a stop, does not cut any wait short.
    sigaction(SIGCONT, nullptr, &actions_before_wait[SIGCONT]);
    install(SIGCONT, on_continue, SA_RESTART);
    s.handled.push_back(SIGCONT);
    for (int sig : FAULT_SIGNALS) {
        sigaction(sig, nullptr, &actions_before_wait[sig]);
        struct sigaction action {};
        action.sa_sigaction = on_fault;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(sig, &action, nullptr);
        s.handled.push_back(sig);
    }
    s.input_is_terminal = isatty(STDIN_FILENO) == 1;
    s.status_on_terminal = isatty(STDERR_FILENO) == 1;
    if (s.status_on_terminal) {
        const int fd = non_blocking_terminal(STDERR_FILENO);
        if (fd >= 0) s.status_fd = fd;
        status_fd_for_fault_handler = s.status_fd;
    }
    s.status_sequences = terminal_takes_sequences();
    s.take_terminal();
}

SystemPlatform::~SystemPlatform() {
    State& s = *state_;
    s.player->stop();
    // TCSAFLUSH drops what was typed during playback, so it does not spill
    // into the shell.
    s.give_terminal_back(TCSAFLUSH);
    for (int sig : s.handled) sigaction(sig, &actions_before_wait[sig], nullptr);
    status_fd_for_fault_handler = STDERR_FILENO;
    if (s.status_fd != STDERR_FILENO) close(s.status_fd);
    if (s.file_fd >= 0) close(s.file_fd);
}

// Keys arrive one by one without echo; Ctrl+C and Ctrl+Z keep working. No
// key stops the output: without flow control Ctrl+S and Ctrl+Q are keys
// like others (and clearing IXON starts output that one had stopped). Only
// in the foreground: a background job leaves the terminal to the shell.
void SystemPlatform::State::take_terminal() {
    if (!input_is_terminal || have_modes || !in_foreground(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &original_modes) != 0) return;
    termios wait_modes = original_modes;
    wait_modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    wait_modes.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    wait_modes.c_cc[VMIN] = 1;
    wait_modes.c_cc[VTIME] = 0;
    modes_for_fault_handler = original_modes;
    fault_handler_has_modes = 1;
    have_modes = tcsetattr(STDIN_FILENO, TCSANOW, &wait_modes) == 0;
    if (!have_modes) fault_handler_has_modes = 0;
}

void SystemPlatform::State::give_terminal_back(int when) {
    if (!have_modes) return;
    have_modes = false;
    if (in_foreground(STDIN_FILENO)) tcsetattr(STDIN_FILENO, when, &original_modes);
    fault_handler_has_modes = 0;
}

// Ctrl+Z: give the shell a clean line and its terminal modes, then stop for
// real. On fg the next poll takes the terminal again and redraws the line.
void SystemPlatform::State::suspend_if_asked() {
    if (stop_asked == 0) return;
    stop_asked = 0;
    clear_status();
    give_terminal_back(TCSANOW);
    std::fflush(stdout);
    std::signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);  // unblocked on this thread
    install(SIGTSTP, on_terminal_stop);  // the saved action stays the one from before the wait
    take_terminal();
}

bool SystemPlatform::start_playback(const char* path) {
    std::string reason;
    const int fd = state_->file_fd;
    state_->file_fd = -1;
    if (state_->player->start(path, fd, &reason)) return true;
    std::string line = "warning: no sound: " + reason;
    if (isatty(STDERR_FILENO) == 1) line = escape_control_characters(line);
    std::fprintf(stderr, "%s\n", line.c_str());
    return false;
}

void SystemPlatform::stop_playback() {
    state_->player->stop();
}

// The monotonic clock less the time the process spent stopped (SIGSTOP,
// Ctrl+Z): the sound device took nothing meanwhile, so the wait goes on for
// what the track still has to play. A stop is seen by the continue after it:
// the time since the clock was last read before it counts as stopped, at
// most one poll interval more than the stop itself.
std::uint32_t SystemPlatform::State::tick() {
    const std::int64_t now = monotonic_ms();
    if (continues != continues_seen) {
        continues_seen = continues;
        if (last_tick_ms >= 0 && now > last_tick_ms) stopped_ms += now - last_tick_ms;
    }
    last_tick_ms = now;
    return static_cast<std::uint32_t>(now - stopped_ms);  // wraps like a 32-bit tick counter
}

std::uint32_t SystemPlatform::tick_ms() {
    return state_->tick();
}

// Polls standard input, so that a key that is there already, or comes during
// the interval, is acted on at once; sleeps where there is nothing to poll.
void SystemPlatform::wait_for_key(std::uint32_t ms) {
    if (state_->pending_count > 0) return;
    state_->nap(ms, true);
}

void SystemPlatform::sleep_ms(std::uint32_t ms) {
    state_->nap(ms, false);
}

// Waits ms by the wait's clock, for_keys: or until standard input has a key.
void SystemPlatform::State::nap(std::uint32_t ms, bool for_keys) {
    const std::uint32_t start = tick();
    for (std::uint32_t waited = 0; waited < ms; waited = tick() - start) {
        const std::uint32_t left = ms - waited;
        int interrupted = 0;
        if (for_keys && keys_readable()) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(left));
            if (ready > 0) return;
            interrupted = ready < 0 && errno == EINTR;
        } else {
            timespec rest{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
            interrupted = nanosleep(&rest, nullptr) != 0 && errno == EINTR;
        }
        if (!interrupted) return;
        // Waits on after a stop and continue or a resize, not after a
        // terminating signal.
        if (caught_terminating_signal != 0) return;
        suspend_if_asked();
    }
}

int SystemPlatform::caught_signal() {
    return caught_terminating_signal;
}

bool SystemPlatform::output_unread() {
    // poll reports POLLERR on a pipe's writing end once no reader is left.
    pollfd p{STDOUT_FILENO, 0, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR) != 0;
}

bool SystemPlatform::State::keys_readable() const {
    // A terminal read from the background would stop the whole program.
    return !input_ended && (!input_is_terminal || in_foreground(STDIN_FILENO));
}

bool SystemPlatform::State::fill(int timeout_ms) {
    if (pending_count > 0) return true;
    if (!keys_readable()) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    if (ready <= 0) return false;
    if ((p.revents & POLLNVAL) != 0) {  // standard input is closed
        input_ended = true;
        return false;
    }
    const ssize_t n = read(STDIN_FILENO, pending, sizeof pending);
    if (n > 0) {
        pending_first = 0;
        pending_count = static_cast<int>(n);
        return true;
    }
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) input_ended = true;
    return false;
}

int SystemPlatform::State::next_byte(int timeout_ms) {
    if (!fill(timeout_ms)) return -1;
    --pending_count;
    return pending[pending_first++];
}

bool SystemPlatform::key_pending() {
    return state_->fill(0);
}

int SystemPlatform::read_key() {
    return decode_key([this](int timeout_ms) { return state_->next_byte(timeout_ms); });
}

void SystemPlatform::show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) {
    State& s = *state_;
    s.suspend_if_asked();
    s.take_terminal();  // after fg
    const std::string loss = s.player->take_loss();
    if (!loss.empty()) {
        s.clear_status();
        std::fprintf(stderr, "warning: sound lost: %s\n", loss.c_str());
        s.sound_lost = true;
    }
    if (!s.status_on_terminal || !in_foreground(STDERR_FILENO)) return;
    winsize size{};
    const int width = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::string text = status_line_text(elapsed_ms, track_ms, width, sound && !s.sound_lost);
    // Redrawn when it changes, or when a stop erased it.
    if (s.status_visible && text == s.status_text) return;
    const std::string shown = s.status_visible ? s.status_text : "";
    const std::string out = status_draw(shown, text, s.status_sequences);
    s.status_text = std::move(text);
    s.write_status(out, shown.size() > s.status_text.size() ? shown : s.status_text);
}

// widest: the longer of the line there and the one drawn now, which a fault
// during the write may leave half drawn.
void SystemPlatform::State::write_status(const std::string& out, const std::string& widest) {
    // The erase is in place before the line is drawn: a fault handler that
    // runs at any point of the write still erases it.
    const std::string erase = status_erase(widest, status_sequences);
    erase_for_fault_handler_bytes = 0;
    if (erase.size() <= sizeof erase_for_fault_handler) {
        std::memcpy(erase_for_fault_handler, erase.data(), erase.size());
        erase_for_fault_handler_bytes = static_cast<std::sig_atomic_t>(erase.size());
    }
    status_visible = write_to_terminal(out);
    if (!status_visible) erase_for_fault_handler_bytes = 0;
}

// One write that never waits for a terminal that takes nothing; true when any
// of out went, so that the next draw starts by erasing it.
bool SystemPlatform::State::write_to_terminal(const std::string& out) {
    // Standard error itself, where the terminal could not be opened again:
    // written only while it has room.
    pollfd room{status_fd, POLLOUT, 0};
    if (status_fd == STDERR_FILENO && (poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0)) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = write(status_fd, out.data(), out.size());
        if (n >= 0) return n > 0;
        if (errno != EINTR) break;
    }
    return false;
}

void SystemPlatform::State::clear_status() {
    if (!status_visible) return;
    status_visible = false;
    erase_for_fault_handler_bytes = 0;
    if (in_foreground(STDERR_FILENO)) {
        // Nothing more to do for a terminal that is gone or takes nothing.
        write_to_terminal(status_erase(status_text, status_sequences));
    }
}

void SystemPlatform::clear_status() {
    state_->clear_status();
}

bool SystemPlatform::must_end_at_once() const {
    return state_->player->thread_left_behind();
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

EarlySound::EarlySound(int channels, unsigned frame_rate) : state_(std::make_unique<State>()) {
    state_->player = std::make_unique<WavPlayer>();
    // A sound library may set up shared memory as it opens the device
    // (PulseAudio's ALSA hook sizes a memfd to 64 MB), which a file size
    // limit (ulimit -f) makes fail with a message of the library's own on
    // standard error. Under such a limit the device is opened at playback,
    // as without this, so that such a line never comes before the program's
    // own, nor after a write that the limit made fail.
    rlimit file_size{};
    if (getrlimit(RLIMIT_FSIZE, &file_size) == 0 && file_size.rlim_cur != RLIM_INFINITY) return;
    state_->player->open_early(channels, frame_rate);
}

EarlySound::~EarlySound() {
    close();
}

bool EarlySound::close() {
    if (state_->player == nullptr) return true;
    state_->player->stop();
    return !state_->player->thread_left_behind();
}

int play_and_wait(const char* path, int file_fd, std::uint32_t track_ms, EarlySound* early) {
    int signal = 0;
    bool at_once = false;
    {
        SystemPlatform platform(file_fd, early);
        signal = play_and_wait(path, track_ms, platform);
        at_once = platform.must_end_at_once();
    }
    // One that came after the last poll, before its handler was taken away.
    if (signal == 0) signal = caught_terminating_signal;
    if (at_once) {
        if (signal != 0) exit_by_signal(signal);
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    return signal;
}
