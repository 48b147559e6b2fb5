// Preloaded into the program (LD_PRELOAD) by the tests that interrupt a write
// half way: each fwrite and write to a file other than the standard streams
// first waits SLOW_WRITE_US microseconds for every 8 KB it writes (at least
// once), so that the 12 MB take a second or more instead of a few
// milliseconds, whatever size the writer's calls have. With
// SLOW_WRITE_HOLD_SYNC=PATH, fsync and fdatasync wait until PATH exists, so
// that a test can act while the program is certainly inside its write, and
// let it go on afterwards (or never).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t PAUSE_BYTES = 8192;

void pause_before_writing(int fd, std::size_t bytes) {
    static const long pause_us = [] {
        const char* us = std::getenv("SLOW_WRITE_US");
        return us != nullptr ? std::atol(us) : 0L;
    }();
    if (fd <= STDERR_FILENO || pause_us <= 0) return;
    const std::size_t units = bytes > PAUSE_BYTES ? bytes / PAUSE_BYTES : 1;
    usleep(static_cast<useconds_t>(static_cast<std::size_t>(pause_us) * units));
}

void hold_sync() {
    const char* release = std::getenv("SLOW_WRITE_HOLD_SYNC");
    if (release == nullptr || *release == '\0') return;
    struct stat st {};
    while (stat(release, &st) != 0) usleep(2000);
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" std::size_t fwrite(const void* data, std::size_t size, std::size_t count, std::FILE* stream) {
    static const auto real = next_definition<std::size_t (*)(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    pause_before_writing(fileno(stream), size * count);
    return real(data, size, count, stream);
}

extern "C" ssize_t write(int fd, const void* data, std::size_t bytes) {
    static const auto real = next_definition<ssize_t (*)(int, const void*, std::size_t)>("write");
    pause_before_writing(fd, bytes);
    return real(fd, data, bytes);
}

extern "C" int fsync(int fd) {
    static const auto real = next_definition<int (*)(int)>("fsync");
    hold_sync();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = next_definition<int (*)(int)>("fdatasync");
    hold_sync();
    return real(fd);
}
