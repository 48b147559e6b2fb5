#include "replacement_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t MAX_BASE_IN_TEMPORARY_NAME = 200;

// The program's strings are UTF-8 (main takes the wide command line); the
// system's file calls take UTF-16.
std::wstring wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The length of a \\?\ or \\.\ before path (either slash), 0 without one:
// \\?\ is how Windows programs pass a path longer than 260 characters,
// \\.\ the same path in the device namespace.
std::size_t long_prefix_length(const std::string& path) {
    const auto slash = [](char c) { return c == '\\' || c == '/'; };
    return path.size() >= 4 && slash(path[0]) && slash(path[1]) && (path[2] == '?' || path[2] == '.') && slash(path[3])
               ? 4
               : 0;
}

// path as the file calls take it without the 260-character limit: the full
// path, made as Windows makes it (with the trailing dots and spaces of a name
// dropped), behind \\?\. Empty when it cannot be made.
std::wstring long_path(const std::string& path) {
    std::wstring given = wide(path);
    // Windows takes the rest of a \\?\ path as it is, so '/' there would be
    // part of a name, which no name may hold; it separates names as
    // everywhere else in this program's paths.
    if (given.rfind(L"\\\\?\\", 0) == 0) {
        for (wchar_t& c : given) {
            if (c == L'/') c = L'\\';
        }
    }
    const DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (n == 0) return L"";
    std::wstring full(n, L'\0');
    const DWORD written = GetFullPathNameW(given.c_str(), n, full.data(), nullptr);
    if (written == 0 || written >= n) return L"";
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) {
        // \\server\share\..., or a name already in the \\?\ or \\.\ form.
        if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

// The names that Windows takes for a device in any directory and with any
// extension: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 (also with the
// superscript digits ¹ ² ³), CONIN$ and CONOUT$, in any case, with spaces
// before the extension and dots and spaces at the end.
bool is_device_name(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$") {
        return true;
    }
    if (name.size() < 4 || (name.compare(0, 3, "COM") != 0 && name.compare(0, 3, "LPT") != 0)) return false;
    const std::string number = name.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

// The system's own words for a Windows error, on one line and without a full
// stop, as the C library's reasons read.
std::string system_reason(DWORD error) {
    wchar_t text[512] = L"";
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text / sizeof text[0], nullptr);
    // In UTF-8, as the program's other text.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::string reason(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), reason.data(), bytes, nullptr, nullptr);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// The most UTF-16 units a name may have in the directory of path, given in
// the long form (255 on NTFS and FAT alike, where the system does not say).
// Asked of the directory itself: only the file system's attributes, not the
// volume's label, which wine reads from the disk device.
std::size_t longest_name_in_directory_of(const std::wstring& path) {
    const std::wstring directory = path.substr(0, path.find_last_of(L'\\') + 1);
    const HANDLE handle = CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return 255;
    DWORD longest = 0;
    const BOOL known = GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0);
    CloseHandle(handle);
    return known && longest != 0 ? longest : 255;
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

// Windows removes a file marked for deletion itself when the program ends,
// however it ends.
void ReplacementFile::name_temporary(const std::string& name) {
    temporary_ = name;
}

int ReplacementFile::remove_file(const std::string& path) {
    if (DeleteFileW(long_path(path).c_str())) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : error == ERROR_ACCESS_DENIED ? EACCES : EIO;
}

bool ReplacementFile::open(const char* path) {
    discard();
    failure_.clear();
    left_behind_.clear();
    const std::string given = path;
    if (given.empty()) return failed("fopen", ENOENT);
    const std::size_t base_at = after_directory(given);
    if (base_at == given.size()) return failed("fopen", EISDIR);
    // A colon past the drive names a stream of another file (x.wav:stream),
    // which playback could not play, and a device name a device: both are
    // refused before anything is written.
    // The drive comes after a \\?\ or \\.\, which is no part of any name.
    const std::string rest = given.substr(long_prefix_length(given));
    const std::size_t colon = rest.find(':');
    const bool drive = colon == 1 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
    if (colon != std::string::npos && (!drive || rest.find(':', 2) != std::string::npos)) {
        return failed("fopen", "a colon in a file name names a stream of another file");
    }
    if (is_device_name(given.substr(base_at))) return failed("fopen", "not a regular file (a device name on Windows)");
    const std::wstring target = long_path(given);
    if (target.empty()) return failed("fopen", system_reason(GetLastError()).c_str());

    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failed("fopen", EISDIR);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed("fopen", EACCES);
    } else if (wide(given.substr(base_at)).size() > longest_name_in_directory_of(target)) {
        // A new name the file system cannot hold would be refused only by
        // the rename, after the whole render and write: said now, in the
        // words Linux has for it.
        return failed("fopen", "File name too long");
    }
    // A console, a pipe or a device such as NUL cannot be played back as
    // written.
    const HANDLE existing = CreateFileW(target.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        CloseHandle(existing);
        if (type != FILE_TYPE_DISK) return failed("fopen", "not a regular file");
    }

    // Marked for deletion from the start, so that a kill or Ctrl+C during the
    // write leaves nothing behind; commit takes the mark off. Its name is in
    // the long form, so that it may be longer than the path given.
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; handle == INVALID_HANDLE_VALUE && attempt < 100; ++attempt) {
        name_temporary(given.substr(0, base_at) + "." + given.substr(base_at, MAX_BASE_IN_TEMPORARY_NAME) + "." +
                       random_suffix());
        handle = CreateFileW(long_path(temporary_).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        name_temporary("");
        return failed("fopen", system_reason(error).c_str());
    }
    FILE_DISPOSITION_INFO delete_on_close{TRUE};
    unnamed_ = SetFileInformationByHandle(handle, FileDispositionInfo, &delete_on_close, sizeof delete_on_close) != 0;
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        remove_temporary();
        return failed("fopen", EMFILE);
    }
    stream_ = _fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        _close(fd);
        remove_temporary();
        return failed("fopen", error);
    }
    target_ = given;
    return true;
}

void ReplacementFile::start_writeback() {}

void ReplacementFile::drop_cache_of_replaced_file() {}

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
        failed("fclose", error);
        remove_temporary();
        return false;
    }
    // A plain rename does not replace an existing file here. A file that
    // another program holds open without sharing its deletion (PlaySound
    // playing it) is refused: the old file stays, and so does its playback.
    if (!MoveFileExW(long_path(temporary_).c_str(), long_path(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        failed("rename", system_reason(error).c_str());
        remove_temporary();
        return false;
    }
    name_temporary("");
    return true;
}
