// What the replacement file does the same on every system: its failures and
// its end. Opening and committing are in posix/ and windows/.
#include "replacement_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

ReplacementFile::~ReplacementFile() {
    discard();
    if (descriptor_ >= 0) close(descriptor_);
}

int ReplacementFile::take_descriptor() {
    const int fd = descriptor_;
    descriptor_ = -1;
    return fd;
}

void ReplacementFile::remove_temporary() {
    if (temporary_.empty()) return;
    if (const int error = remove_file(temporary_); error != 0 && error != ENOENT) {
        left_behind_ = "unlink: " + temporary_ + ": " + std::strerror(error) + " (left behind)";
        if (print_failures_) std::fprintf(stderr, "%s\n", left_behind_.c_str());
    }
    name_temporary("");
}

bool ReplacementFile::failed(const char* call, const char* reason) {
    failure_ = std::string(call) + ": " + reason;
    if (print_failures_) std::fprintf(stderr, "%s\n", failure_.c_str());
    return false;
}

bool ReplacementFile::failed(const char* call, int error) {
    return failed(call, std::strerror(error));
}

void ReplacementFile::fail(const char* call, int error) {
    failed(call, error);
}

void ReplacementFile::discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    // A file with no name yet goes with its stream.
    remove_temporary();
    unnamed_ = false;
}
