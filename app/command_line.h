// What the command line asks for. Options come before the path, as the
// standard Unix utilities take them: -h or --help, -V or --version, and --,
// after which an argument that starts with - is a path too. The first
// argument that is no option is the path; the arguments after it are ignored.
#pragma once

#include <string>

constexpr const char* DEFAULT_PATH = "tallowmerrin.wav";

struct CommandLine {
    enum class Action { run, help, version, usage_error };
    Action action = Action::run;
    std::string path = DEFAULT_PATH;
    std::string error;  // for usage_error: the one line for standard error
};

CommandLine parse_command_line(int argc, const char* const* argv);

// What -h prints on standard output.
std::string help_text();

// What -V prints on standard output, as a bug report wants it: the name and
// the version, the compiler, the build's key in the ledger of proofs, whether
// the scalar float functions are proven, and for each vector level whether
// this build has it, whether it is proven, whether this processor runs it,
// and which one runs.
std::string version_text();
