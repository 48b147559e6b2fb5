/*
 * Turns the arguments into one decision. The loop returns at the first argument that settles the
 * action, and only -- lets it go on to the next one. Nothing is printed here: help, version and
 * error texts go back to the caller as strings.
 */
#include "command_line.h"

namespace {

constexpr const char* USAGE = "usage: tallowmerrin [-h | -V] [--] [PATH]";

std::string usage_error(const std::string& cause) {
    return "tallowmerrin: " + cause + " (" + USAGE + ")";
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
        // Options are compared whole and before the general test for a leading -, so -h is found
        // here, while -hV or --help=me falls through to the unknown option error.
        if (!options_ended && (arg == "-h" || arg == "--help")) {
            line.action = CommandLine::Action::help;
            return line;
        }
        if (!options_ended && (arg == "-V" || arg == "--version")) {
            line.action = CommandLine::Action::version;
            return line;
        }
        if (!options_ended && arg == "-") {
            line.action = CommandLine::Action::usage_error;
            line.error = usage_error("- (standard output) is no file the track can be played back from");
            return line;
        }
        if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            line.action = CommandLine::Action::usage_error;
            line.error = usage_error("unknown option " + arg);
            return line;
        }
        // Also reached by an empty argument, which replaces the default path with "", and after --
        // by whatever follows, so "-- -h" gives the path -h. Without such an argument the default
        // path stays.
        line.path = arg;
        return line;
    }
    return line;
}

std::string help_text() {
    return std::string(USAGE) +
           "\n"
           "Renders a fixed piece of music, writes it as a WAV file at PATH\n"
           "(tallowmerrin.wav by default) and plays it; ESC stops playback.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  -V, --version  show the version and exit\n"
           "  --             end of the options: a PATH that starts with - may follow\n";
}

std::string version_text() {
    return std::string("tallowmerrin ") + TALLOWMERRIN_VERSION + "\n";
}
