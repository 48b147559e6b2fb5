/*
 * Checks the command line parser against a table of argument lists, each with the action it must
 * give. Every row goes through parse(), which puts a program name in front as a real argv has. For
 * errors the form of the message is checked too, and one last call checks that the message names
 * the option.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

// argv borrows the characters of args, which live until the call returns; the result holds its own
// strings. No null pointer closes the array, since the parser goes by argc alone.
CommandLine parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"tallowmerrin"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(CommandLine, OptionsBeforeThePathAndThePathAsGiven) {
    using Action = CommandLine::Action;
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string path;  // for run
    };
    const Case cases[] = {
        {{}, Action::run, "tallowmerrin.wav"},
        {{"out.wav"}, Action::run, "out.wav"},
        {{"out.wav", "second.wav", "-x", "--help"}, Action::run, "out.wav"},  // after the path: ignored
        {{"-h"}, Action::help, ""},
        {{"--help"}, Action::help, ""},
        {{"-h", "out.wav"}, Action::help, ""},
        {{"-V"}, Action::version, ""},
        {{"--version", "-x"}, Action::version, ""},
        {{"--", "-odd.wav"}, Action::run, "-odd.wav"},
        {{"--", "--"}, Action::run, "--"},
        {{"--", "-h"}, Action::run, "-h"},
        {{"--"}, Action::run, "tallowmerrin.wav"},
        {{""}, Action::run, ""},  // an empty path: the writer says what is wrong with it
        {{"-x"}, Action::usage_error, ""},
        {{"--bogus", "out.wav"}, Action::usage_error, ""},
        {{"-hV"}, Action::usage_error, ""},
        {{"--help=me"}, Action::usage_error, ""},
        {{"-"}, Action::usage_error, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets tell an empty argument, shown as [], from no argument at all, which shows
        // nothing.
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        const CommandLine line = parse(c.args);
        EXPECT_EQ(line.action, c.action);
        // With the other actions the parser leaves the default path in place, so the empty path in
        // those rows is only a filler and is not compared.
        if (c.action == Action::run) {
            EXPECT_EQ(line.path, c.path);
        }
        if (c.action == Action::usage_error) {
            // rfind with position 0 can match only at the start, so this asks for a prefix.
            EXPECT_EQ(line.error.rfind("tallowmerrin: ", 0), 0u) << line.error;
            EXPECT_NE(line.error.find("usage: tallowmerrin [-h | -V] [--] [PATH]"), std::string::npos) << line.error;
            EXPECT_EQ(line.error.find('\n'), std::string::npos) << "one line";
        } else {
            EXPECT_EQ(line.error, "");
        }
    }
    EXPECT_NE(parse({"--bogus"}).error.find("unknown option --bogus"), std::string::npos);
}
