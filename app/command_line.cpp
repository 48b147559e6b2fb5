/*
 * Turns the arguments into a CommandLine and builds the texts for the help and version options.
 * Nothing here prints or exits: the caller switches on the action, writes the text or the error,
 * and picks the exit status. Error lines and the help share one usage string, so both show the
 * same syntax. The version text is put together on each call from the build's macros and the proof
 * and vector level queries.
 */
#include "command_line.h"

#include "track_level.h"

namespace {

constexpr const char* USAGE = "usage: tallowmerrin [-h | -V] [--] [PATH]";

std::string usage_error(const std::string& cause) {
    return "tallowmerrin: " + cause + " (" + USAGE + ")";
}

}  // namespace

// The first argument other than a leading -- settles the result, so in "out.wav -h" the -h is
// never looked at. With no arguments the struct's defaults stand.
CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    bool options_ended = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        if (!options_ended && arg == "--") {
            options_ended = true;
            continue;
        }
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
        // Once -- has been seen, the next argument lands here unchecked: "-- -h" gives the path
        // -h, and "-- --" the path --. An empty argument also replaces the default path.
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

namespace {

// Clang defines __GNUC__ too, so it must be tested first or it would be reported as GCC.
const char* compiler_name() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "an unknown compiler";
#endif
}

// Returns name padded with spaces to width, or with one space after it when
// it is that wide already.
std::string column(const std::string& name, std::size_t width) {
    return name + std::string(name.size() < width ? width - name.size() : 1, ' ');
}

}  // namespace

std::string version_text() {
    std::string text = std::string("tallowmerrin ") + TALLOWMERRIN_VERSION + "\n";
    std::string compiler = compiler_name();
    while (!compiler.empty() && compiler.back() == ' ') compiler.pop_back();
    text += "compiler: " + compiler + "\n";
    text += std::string("proofs: ") + float_math_proof_key() + "\n";
    text += std::string("scalar float functions: ") + (float_math_scalar_proven() ? "proven" : "NOT PROVEN") + "\n";
    const SimdLevel runs = chosen_track_level();
    text += "level    built  proven  processor  runs\n";
    for (SimdLevel level : ALL_SIMD_LEVELS) {
        const bool built = simd_level_built(level);
        // The widths 9, 7, 8 and 11 are those of the header's columns: "built" has 2 spaces after
        // it, "yes" below it gets 4.
        text += column(simd_level_name(level), 9);
        text += column(built ? "yes" : "no", 7);
        // A level that is not built shows - and is not queried.
        text += column(!built ? "-" : track_level_proven(level) ? "yes" : "NO", 8);
        text += column(!built ? "-" : simd_level_available(level) ? "yes" : "no", 11);
        text += level == runs ? "yes" : "";
        while (text.back() == ' ') text.pop_back();
        text += "\n";
    }
    return text;
}
