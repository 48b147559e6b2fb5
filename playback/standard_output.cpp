#include "standard_output.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

int first_error = 0;

// What the failed write's own error was: the C runtime's errno for it says
// "Invalid argument" for a closed pipe under some runtimes.
int cause_of_failure() {
#ifdef _WIN32
    switch (GetLastError()) {
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            break;
    }
#endif
    return errno != 0 ? errno : EIO;
}

}  // namespace

bool flush_standard_output() {
    errno = 0;
#ifdef _WIN32
    SetLastError(ERROR_SUCCESS);
#endif
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed || first_error != 0) return first_error == 0;
    const int error = cause_of_failure();
#ifdef _WIN32
    // A standard output closed at the start (>&-) shows only now, under wine
    // as a handle that takes nothing: from here on it is the null device, as
    // open_closed_standard_streams (app/process.h) makes it at the start on
    // POSIX systems.
    if (error == EBADF && std::freopen("NUL", "w", stdout) != nullptr) return true;
#endif
    first_error = error;
    return false;
}

int standard_output_error() {
    return first_error;
}
