// What the replacement file does the same on every system: its failures and
// its end. Opening, committing and discarding are in posix/ and windows/.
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
