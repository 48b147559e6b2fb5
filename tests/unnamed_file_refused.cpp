// Preloaded into the program (LD_PRELOAD) by the tests of systems that do not
// let a file be written without a name, or not let it be named afterwards:
// - UNNAMED_FILE_REFUSED=open: an open with O_TMPFILE fails with EOPNOTSUPP,
//   as on vfat, NFS or sshfs, where the writer names its file from the start;
// - UNNAMED_FILE_REFUSED=link: linkat of an open file (AT_EMPTY_PATH, or a
//   /proc/self/fd link) fails with ENOENT, as for a user without
//   CAP_DAC_READ_SEARCH before Linux 6.10 where no /proc is mounted (a
//   chroot, a sandbox).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char* what) {
    const char* value = std::getenv("UNNAMED_FILE_REFUSED");
    return value != nullptr && std::strcmp(value, what) == 0;
}

bool unnamed(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using Open = int (*)(const char*, int, ...);

int open_unless_refused(const char* name, const char* path, int flags, mode_t mode) {
    if (unnamed(flags) && refused("open")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const auto real = next_definition<Open>(name);
    return real(path, flags, mode);
}

mode_t mode_argument(int flags, std::va_list args) {
    return (flags & O_CREAT) != 0 || unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_unless_refused("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_unless_refused("open64", path, flags, mode);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    static const auto real = next_definition<int (*)(int, const char*, int, const char*, int)>("linkat");
    const bool of_an_open_file = (flags & AT_EMPTY_PATH) != 0 || std::strncmp(from, "/proc/", 6) == 0;
    if (of_an_open_file && refused("link")) {
        errno = ENOENT;
        return -1;
    }
    return real(from_dir, from, to_dir, to, flags);
}
