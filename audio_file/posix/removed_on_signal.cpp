#include "removed_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// As many names as writers at once in one process; each holds one at a time.
constexpr int MAX_NAMES = 64;

// Each slot holds a name of its own copy, or nothing. Whoever takes the
// pointer out (the owner when it forgets it, a handler when it removes it)
// is its only user from then on, so that a handler never reads a name that
// is being freed. The handler does not free: the process is ending.
std::atomic<char*> names[MAX_NAMES];
static_assert(std::atomic<char*>::is_always_lock_free, "a handler may only touch lock-free atomics");
// The descriptors that hold each slot's file open, -1 for none; read by a
// handler only once it has taken the slot's name.
constexpr int DESCRIPTORS_PER_NAME = 2;
std::atomic<int> descriptors[MAX_NAMES][DESCRIPTORS_PER_NAME];
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only touch lock-free atomics");
// Open on /dev/null from the first name on, for the handler to put in place
// of a file's descriptors: dup2 leaves no moment where the number is free for
// another thread's open to take.
std::atomic<int> null_device{-1};

std::mutex lock;  // the slots' registration and the actions, never in a handler
// What each slot's owner put there, so that a slot whose name a handler took
// is not handed to another owner until its own has let it go.
char* owned[MAX_NAMES] = {};
int registered = 0;
std::vector<int> caught;  // the signals whose action is ours while names are held

// The signals whose default action ends the process: those sent from outside
// (Ctrl+C, Ctrl+\, kill, a hang-up, timers and limits, a closed pipe) and
// those of a fault in the program.
std::vector<int> terminating_signals() {
    std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM,
                                SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS,  SIGFPE,
                                SIGILL,  SIGABRT, SIGTRAP, SIGSYS};
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
#endif
    return signals;
}

bool is_fault(int sig) {
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGTRAP || sig == SIGSYS;
}

void on_terminating_signal(int sig, siginfo_t* info, void*) {
    const int saved_errno = errno;
    const int null_fd = null_device.load();
    for (int k = 0; k < MAX_NAMES; ++k) {
        char* name = names[k].exchange(nullptr);
        if (name == nullptr) continue;
        for (std::atomic<int>& fd : descriptors[k]) {
            if (const int open_fd = fd.load(); open_fd >= 0 && null_fd >= 0) dup2(null_fd, open_fd);
        }
        unlink(name);
    }
    // Then the default action: a signal that was sent is sent again, and
    // comes once this handler returns, since it is blocked until then; a
    // fault happens again as the faulting instruction runs once more.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    if (!is_fault(sig) || info == nullptr || info->si_code <= 0) raise(sig);
    errno = saved_errno;
}

void catch_signals() {
    struct sigaction ours {};
    ours.sa_sigaction = on_terminating_signal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    // One handler at a time on a thread: the others wait until it returns.
    sigemptyset(&ours.sa_mask);
    const std::vector<int> signals = terminating_signals();
    for (int sig : signals) sigaddset(&ours.sa_mask, sig);
    for (int sig : signals) {
        struct sigaction before {};
        if (sigaction(sig, nullptr, &before) != 0) continue;
        const bool default_action = (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL;
        if (default_action && sigaction(sig, &ours, nullptr) == 0) caught.push_back(sig);
    }
}

void release_signals() {
    for (int sig : caught) {
        struct sigaction now {};
        // Only where the action is still ours: a handler that ran has put the
        // default back itself.
        if (sigaction(sig, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) == 0 ||
            now.sa_sigaction != on_terminating_signal) {
            continue;
        }
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(sig, &fallback, nullptr);
    }
    caught.clear();
}

}  // namespace

int remove_on_signal(const std::string& path) {
    char* copy = new char[path.size() + 1];
    std::memcpy(copy, path.c_str(), path.size() + 1);
    const std::lock_guard<std::mutex> hold(lock);
    for (int k = 0; k < MAX_NAMES; ++k) {
        if (owned[k] != nullptr) continue;
        owned[k] = copy;
        for (std::atomic<int>& fd : descriptors[k]) fd.store(-1);
        if (null_device.load() < 0) null_device.store(open("/dev/null", O_RDWR | O_CLOEXEC));
        names[k].store(copy);
        if (registered++ == 0) catch_signals();
        return k;
    }
    delete[] copy;
    return -1;
}

void close_on_signal(int handle, int fd) {
    if (handle < 0 || handle >= MAX_NAMES || fd < 0) return;
    const std::lock_guard<std::mutex> hold(lock);
    if (owned[handle] == nullptr) return;
    for (std::atomic<int>& slot : descriptors[handle]) {
        int none = -1;
        if (slot.compare_exchange_strong(none, fd)) return;
    }
}

void forget_on_signal(int handle) {
    if (handle < 0 || handle >= MAX_NAMES) return;
    const std::lock_guard<std::mutex> hold(lock);
    char* mine = owned[handle];
    if (mine == nullptr) return;
    owned[handle] = nullptr;
    // Taken out first: from here on no handler can remove it. Where a
    // handler has taken it, it is left to the ending process.
    if (names[handle].compare_exchange_strong(mine, nullptr)) delete[] mine;
    if (--registered == 0) release_signals();
}
