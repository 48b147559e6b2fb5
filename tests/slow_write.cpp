// Preloaded into the program (LD_PRELOAD) by the tests that interrupt a write
// half way: each fwrite and write to a file other than the standard streams
// first waits SLOW_WRITE_US microseconds for every 8 KB it writes (at least
// once), so that the 12 MB take a second or more instead of a few
// milliseconds, whatever size the writer's calls have. With
// SLOW_WRITE_HOLD_SYNC=PATH, fsync and fdatasync wait until PATH exists, so
// that a test can act while the program is certainly inside its write, and
// let it go on afterwards (or never). SLOW_WRITE_HOLD_LINK=PATH holds linkat,
// and SLOW_WRITE_HOLD_RENAME=PATH rename, the same way: the file is complete
// and synced then, and about to be put in place. Each hold makes PATH.held
// as it begins, for the test to wait for.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

void hold(const char* variable) {
    const char* release = std::getenv(variable);
    if (release == nullptr || *release == '\0') return;
    struct stat st {};
    if (stat(release, &st) == 0) return;
    const std::string held = std::string(release) + ".held";
    if (std::FILE* f = std::fopen(held.c_str(), "w")) std::fclose(f);
    while (stat(release, &st) != 0) usleep(2000);
}

void hold_sync() {
    hold("SLOW_WRITE_HOLD_SYNC");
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

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static const auto real = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    hold("SLOW_WRITE_HOLD_LINK");
    return real(from_dir, from, to_dir, to, flags);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = next_definition<int (*)(const char*, const char*)>("rename");
    hold("SLOW_WRITE_HOLD_RENAME");
    return real(from, to);
}
