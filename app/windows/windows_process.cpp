#include <io.h>
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "process.h"

// A Windows program without standard handles has no descriptors 0 to 2 for
// a file to take: the C runtime does not hand those numbers out again. A
// standard output or error that is closed (>&- in a shell) fails every
// write, though ("Bad file descriptor"): it goes to NUL instead, as on Linux
// to /dev/null, so that a closed standard output ends the run as there.
void open_closed_standard_streams() {
    const struct {
        DWORD handle;
        std::FILE* stream;
    } outputs[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};
    for (const auto& output : outputs) {
        const HANDLE h = GetStdHandle(output.handle);
        if (h == nullptr || h == INVALID_HANDLE_VALUE) {
            if (std::freopen("NUL", "w", output.stream) == nullptr) {
                // Left as it was: its writes fail, and say so.
            }
        }
    }
    // The C runtime writes a character device that is no console (/dev/full
    // under wine) at once, character by character, and a failure then shows
    // only in the stream's error flag, its cause lost by the next flush.
    // Buffered, as on Linux, each failure comes from a flush, with its cause.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR && !GetConsoleMode(out, &mode)) {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
}

namespace {

UINT console_output_code_page = 0;

void restore_console_output_code_page() {
    if (console_output_code_page != 0) SetConsoleOutputCP(console_output_code_page);
}

}  // namespace

void text_to_the_console_in_utf8() {
    const UINT before = GetConsoleOutputCP();  // 0 without a console
    if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    console_output_code_page = before;
    std::atexit(restore_console_output_code_page);
}

bool is_terminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

int usable_processor_count() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0 && process_mask != 0) {
        return std::popcount(static_cast<std::uintptr_t>(process_mask));
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::size_t stack_size_limit() {
    return 0;
}

// Windows has neither signal: a write to a closed pipe or past a quota fails
// with an error already.
WriteSignalsDeferred::WriteSignalsDeferred() = default;
WriteSignalsDeferred::~WriteSignalsDeferred() = default;

void WriteSignalsDeferred::end_as_a_broken_pipe_would() const {}
