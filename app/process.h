// The program's own process around the wait: its standard streams, the
// signals that would end it while it writes, and the processors it may use.
// Implemented for each system in posix/posix_process.cpp and
// windows/windows_process.cpp.
#pragma once

#include <cstddef>
#include <cstdio>

// Opens each standard descriptor that is closed at start on the null device,
// so that no file the program opens later takes its number (and is then read
// as keys, or written to with the progress lines).
void open_closed_standard_streams();

// Windows: text written to a console is taken as UTF-8, the program's own
// encoding, until the program ends (the console's code page is then put
// back). Elsewhere nothing.
void text_to_the_console_in_utf8();

// True when stream is a terminal or a console.
bool is_terminal(std::FILE* stream);

// The processors this process may run on: fewer than the machine has where a
// container, a job or taskset limits it. The render starts one thread each;
// more than that only wait for one another.
int usable_processor_count();

// The most the main thread's stack may grow to (ulimit -s), in bytes, which
// is also the size of each new thread's stack; 0 when unlimited or where the
// system sets it per program (Windows).
std::size_t stack_size_limit();

// From construction to destruction, a write to a pipe that nobody reads any
// more, or past the file size limit (ulimit -f), fails with an error that the
// program reports (EPIPE, EFBIG) instead of ending it at once, before the
// file is in place. What the parent had ignored stays ignored.
class WriteSignalsDeferred {
public:
    WriteSignalsDeferred();
    ~WriteSignalsDeferred();
    WriteSignalsDeferred(const WriteSignalsDeferred&) = delete;
    WriteSignalsDeferred& operator=(const WriteSignalsDeferred&) = delete;

    // Ends the process by SIGPIPE, as a write to a closed pipe would have
    // ended it, when the parent had not ignored that signal; else returns.
    void end_as_a_broken_pipe_would() const;

private:
    bool pipe_ignored_before_ = false;
    bool file_size_ignored_before_ = false;
};
