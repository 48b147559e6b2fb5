// Preloaded into the program (LD_PRELOAD) by the tests that play the whole
// track against a device that takes samples at a rate: on the main thread,
// where the wait runs, time passes FAST_CLOCK_FACTOR times faster. Its
// monotonic clocks run that much faster and its sleeps and poll time limits
// are that much shorter, so the 69-second wait takes a few seconds; the other
// threads (the sound thread among them) keep the real clock.
#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

long factor() {
    static const long k = [] {
        const char* f = std::getenv("FAST_CLOCK_FACTOR");
        const long v = f != nullptr ? std::atol(f) : 1;
        return v > 1 ? v : 1;
    }();
    return k;
}

bool on_main_thread() {
    return factor() > 1 && syscall(SYS_gettid) == getpid();
}

bool monotonic(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

std::int64_t ns_of(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec timespec_of(std::int64_t ns) {
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The moment the clock started running fast: the same for every clock id,
// read from the real monotonic clock on first use.
std::int64_t origin_ns() {
    static const std::int64_t origin = [] {
        timespec t{};
        next_definition<int (*)(clockid_t, timespec*)>("clock_gettime")(CLOCK_MONOTONIC, &t);
        return ns_of(t);
    }();
    return origin;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* t) {
    static const auto real = next_definition<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int r = real(clock, t);
    if (r == 0 && monotonic(clock) && on_main_thread()) {
        const std::int64_t origin = origin_ns();
        *t = timespec_of(origin + (ns_of(*t) - origin) * factor());
    }
    return r;
}

extern "C" int poll(pollfd* fds, nfds_t count, int timeout_ms) {
    static const auto real = next_definition<int (*)(pollfd*, nfds_t, int)>("poll");
    if (timeout_ms > 0 && on_main_thread()) timeout_ms = static_cast<int>(std::max(1L, timeout_ms / factor()));
    return real(fds, count, timeout_ms);
}

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    static const auto real = next_definition<int (*)(const timespec*, timespec*)>("nanosleep");
    if (!on_main_thread()) return real(request, remaining);
    const timespec shorter = timespec_of(ns_of(*request) / factor());
    return real(&shorter, nullptr);
}
