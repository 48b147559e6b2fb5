// What the replacement file does the same on every system: its failures and
// its end. Opening and committing are in posix/ and windows/.
#include "replacement_file.h"

#include <cstdio>
#include <cstring>
#include <string>

ReplacementFile::~ReplacementFile() {
    discard();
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
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
    unnamed_ = false;
}
