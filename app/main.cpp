// Renders the track, writes it as a WAV file and plays it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "command_line.h"
#include "playback.h"
#include "process.h"
#include "render.h"
#include "standard_output.h"
#include "terminal_text.h"
#include "track_level.h"
#include "wav_stream_writer.h"

namespace {

// The least stack the program runs on: the render's deepest calls on the main
// thread and on each worker. Below it, a stack overflow would end the program
// with SIGSEGV part way; it says so up front instead.
constexpr std::size_t MIN_STACK_BYTES = 32 * 1024;

// Only a flush finds standard output's failure out: printf's own result says
// nothing until the buffer goes out.
void flush_stdout() {
    flush_standard_output();
}

// What was to be printed is lost: status 1, as the Unix utilities end then.
int report_stdout_error() {
    const int error = standard_output_error();
    std::fprintf(stderr, "error: standard output: %s\n", std::strerror(error != 0 ? error : EIO));
    return 1;
}

// text as it goes to stream: on a terminal, with its control characters
// written out, so that a file name cannot drive the terminal.
std::string shown(std::FILE* stream, const std::string& text) {
    return is_terminal(stream) ? escape_control_characters(text) : text;
}

// Ends the process without the exit handlers, as playback does when a sound
// thread is stuck in the sound library, which may hold their locks.
[[noreturn]] void end_at_once(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

int print_and_end(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    flush_stdout();
    return standard_output_error() == 0 ? 0 : report_stdout_error();
}

int run(int argc, char** argv) {
    open_closed_standard_streams();
    text_to_the_console_in_utf8();
    const CommandLine command = parse_command_line(argc, argv);
    switch (command.action) {
        case CommandLine::Action::help:
            return print_and_end(help_text());
        case CommandLine::Action::version:
            return print_and_end(version_text());
        case CommandLine::Action::usage_error:
            std::fprintf(stderr, "%s\n", shown(stderr, command.error).c_str());
            return 2;
        case CommandLine::Action::run:
            break;
    }
    const char* path = command.path.c_str();
    if (const std::size_t stack = stack_size_limit(); stack != 0 && stack < MIN_STACK_BYTES) {
        std::fprintf(stderr, "error: a stack size limit of %zu KB is too small to run in; %zu KB is needed (ulimit -s)\n",
                     stack / 1024, MIN_STACK_BYTES / 1024);
        return 1;
    }
    // The level is decided, and a forced one's warning given, before the
    // banner, so that the warning is a line of its own.
    const SimdLevel level = chosen_track_level();
    // The file just put in place, open for reading: playback plays these
    // bytes, whatever the path leads to by then (/proc/self/fd/N, a link
    // changed meanwhile, another program's file).
    int written = -1;
    // The sound device, opened while the track renders and its file is
    // written, so that playback starts as soon as the file is in place.
    std::optional<EarlySound> sound;

    {
        // Until the file is in place, a closed pipe on standard output or a
        // file size limit makes a write fail instead of ending the program
        // part way.
        const WriteSignalsDeferred deferred;
        // The file is written while the track renders: each finished block
        // goes to the writer, which puts the blocks into the new file in
        // order and the file in place once the last has come.
        WavStreamWriter writer;
        const bool opened = writer.open(path, TRACK_FRAMES);
        if (!opened && writer.out_of_memory()) {
            std::fputs("error: out of memory\n", stderr);
            return 1;
        }
        // The writer's own frames: two channels at the track's rate.
        if (opened) sound.emplace(2, static_cast<unsigned>(SAMPLE_RATE));
        // Ends the program before anything is played: the device opened for
        // the file is closed unused before report() says why and gives the
        // status, and one that will not close does not hold up the exit.
        const auto end_unplayed = [&sound](const auto& report) {
            const bool sound_closed = !sound || sound->close();
            const int status = report();
            if (!sound_closed) end_at_once(status);
            return status;
        };
        std::fputs("Rendering tallwomerrin ... produced with native code c++ by kest^sprindlet", stdout);
        flush_stdout();
        const bool rendered = render_track_blocks(
            usable_processor_count(),
            [&writer, opened](int first_frame, std::span<const float> frames) {
                if (opened) writer.add_block(first_frame, frames.data(), static_cast<int>(frames.size() / 2));
            },
            level);
        if (!rendered) {
            // Not even the echo and one block fit: the new file is dropped
            // unfinished, and the path keeps what it held.
            return end_unplayed([] {
                std::fputs("\n", stdout);
                flush_stdout();
                std::fputs("error: out of memory\n", stderr);
                return 1;
            });
        }
        std::fputs(" ... done\n", stdout);

        std::printf("Writing %s... ", shown(stdout, command.path).c_str());
        flush_stdout();
        if (!opened || !writer.finish()) {
            return end_unplayed([&writer] {
                // One line, or two when a file of ours is left: each shown as
                // the path is, since both may hold it.
                const std::string& failure = writer.failure();
                for (std::size_t at = 0; at <= failure.size();) {
                    const std::size_t end = std::min(failure.find('\n', at), failure.size());
                    std::fprintf(stderr, "%s\n", shown(stderr, failure.substr(at, end - at)).c_str());
                    at = end + 1;
                }
                return 1;
            });
        }
        written = writer.take_descriptor();
        std::fputs("done\n", stdout);
        flush_stdout();
        // The file is in place, but what the program said about it was lost.
        if (standard_output_error() != 0) {
            return end_unplayed([&deferred] {
                if (standard_output_error() == EPIPE) deferred.end_as_a_broken_pipe_would();
                return report_stdout_error();
            });
        }
    }

    const int signal = play_and_wait(path, written, TRACK_MS, sound ? &*sound : nullptr);
    if (signal != 0) exit_by_signal(signal);  // Ctrl+C, SIGTERM, a hang-up, a closed pipe, ...
    flush_stdout();
    if (standard_output_error() != 0) return report_stdout_error();
    return 0;
}

}  // namespace

#ifdef _WIN32
// Windows hands over the command line in UTF-16, which holds a name in any
// script (the ANSI one turns what its code page lacks into '?'); the program
// works in UTF-8, and its file calls turn that back into UTF-16.
int wmain(int argc, wchar_t** wide_argv) {
    std::vector<std::string> args;
    for (int k = 0; k < argc; ++k) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide_argv[k], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n : 1), '\0');
        if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide_argv[k], -1, arg.data(), n, nullptr, nullptr);
        arg.resize(arg.size() - 1);  // the terminating zero
        args.push_back(std::move(arg));
    }
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
    return run(argc, argv);
}
#endif
