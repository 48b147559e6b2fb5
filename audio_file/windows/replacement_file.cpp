#include "replacement_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t MAX_BASE_IN_TEMPORARY_NAME = 200;

// The system's own words for a Windows error, on one line and without a full
// stop, as the C library's reasons read.
std::string system_reason(DWORD error) {
    char text[512] = "";
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

std::size_t after_directory(const std::string& path) {
    const std::size_t sep = path.find_last_of("/\\:");
    return sep == std::string::npos ? 0 : sep + 1;
}

std::string random_suffix() {
    static std::atomic<std::uint64_t> calls{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t x = static_cast<std::uint64_t>(GetCurrentProcessId()) << 40 ^
                      static_cast<std::uint64_t>(now.QuadPart) ^ (calls++ * 0x9E3779B97F4A7C15u);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int k = 0; k < 6; ++k, x /= 36) s += DIGITS[x % 36];
    return s;
}

}  // namespace

bool ReplacementFile::open(const char* path) {
    discard();
    failure_.clear();
    const std::string given = path;
    if (given.empty()) return failed("fopen", ENOENT);
    const std::size_t base_at = after_directory(given);
    if (base_at == given.size()) return failed("fopen", EISDIR);

    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failed("fopen", EISDIR);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed("fopen", EACCES);
    }
    // A console, a pipe or a device such as NUL cannot be played back as
    // written.
    const HANDLE existing = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (type != FILE_TYPE_DISK) return failed("fopen", "not a regular file");
    }

    // Marked for deletion from the start, so that a kill or Ctrl+C during the
    // write leaves nothing behind; commit takes the mark off.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        temporary_ = given.substr(0, base_at) + "." + given.substr(base_at, MAX_BASE_IN_TEMPORARY_NAME) + "." +
                     random_suffix();
        handle = CreateFileA(temporary_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        temporary_.clear();
        return failed("fopen", system_reason(error).c_str());
    }
    FILE_DISPOSITION_INFO delete_on_close{TRUE};
    unnamed_ = SetFileInformationByHandle(handle, FileDispositionInfo, &delete_on_close, sizeof delete_on_close) != 0;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        DeleteFileA(temporary_.c_str());
        temporary_.clear();
        return failed("fopen", EMFILE);
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        _close(fd);
        DeleteFileA(temporary_.c_str());
        temporary_.clear();
        return failed("fopen", error);
    }
    target_ = given;
    return true;
}

void ReplacementFile::start_writeback() {}

bool ReplacementFile::commit() {
    if (stream_ == nullptr) return false;
    if (std::fflush(stream_) != 0) {
        const int error = errno;
        discard();
        return failed("fflush", error);
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream_)));
    // On disk before it takes the name, as on Linux.
    if (!FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        discard();
        return failed("fsync", system_reason(error).c_str());
    }
    if (unnamed_) {
        FILE_DISPOSITION_INFO keep{FALSE};
        if (!SetFileInformationByHandle(handle, FileDispositionInfo, &keep, sizeof keep)) {
            const DWORD error = GetLastError();
            discard();
            return failed("rename", system_reason(error).c_str());
        }
        unnamed_ = false;
    }
    std::FILE* closing = stream_;
    stream_ = nullptr;
    if (std::fclose(closing) != 0) {
        const int error = errno;
        DeleteFileA(temporary_.c_str());
        temporary_.clear();
        return failed("fclose", error);
    }
    // A plain rename does not replace an existing file here. A file that
    // another program holds open without sharing its deletion (PlaySound
    // playing it) is refused: the old file stays, and so does its playback.
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        DeleteFileA(temporary_.c_str());
        temporary_.clear();
        return failed("rename", system_reason(error).c_str());
    }
    temporary_.clear();
    return true;
}
