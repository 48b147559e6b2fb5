#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include "playback.h"
#include "process.h"

void open_closed_standard_streams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number, which is fd itself, since those below it
        // are open by now.
        const int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void text_to_the_console_in_utf8() {}

bool is_terminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

int usable_processor_count() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
#endif
    // More processors than the set holds, no answer, or a system without
    // affinity masks: the machine's count.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::size_t stack_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// Ignores sig unless it was ignored already; true when it was.
bool ignore(int sig) {
    struct sigaction ignored {}, previous {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    sigaction(sig, &ignored, &previous);
    return previous.sa_handler == SIG_IGN;
}

void to_default(int sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

}  // namespace

WriteSignalsDeferred::WriteSignalsDeferred()
    : pipe_ignored_before_(ignore(SIGPIPE)), file_size_ignored_before_(ignore(SIGXFSZ)) {}

WriteSignalsDeferred::~WriteSignalsDeferred() {
    if (!pipe_ignored_before_) to_default(SIGPIPE);
    if (!file_size_ignored_before_) to_default(SIGXFSZ);
}

void WriteSignalsDeferred::end_as_a_broken_pipe_would() const {
    if (!pipe_ignored_before_) exit_by_signal(SIGPIPE);
}
