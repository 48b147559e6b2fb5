#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

constexpr std::size_t TRACK_FILE_BYTES = 12096044;

bool is_directory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_char_device(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

struct BadInput {
    std::string name;
    // Prepares the work directory; returns the path argument.
    std::function<std::string(const TempDir&, ProcessOptions&)> setup;
    int status;
    bool writes_whole_file;  // else stdout ends after "Writing ...", with no playback
    std::string err;         // standard error exactly, or its start when err_is_prefix
    bool err_is_prefix;
    std::function<void(const TempDir&, const std::string&)> check_disk;
};

void nothing_at(const TempDir&, const std::string& path) {
    EXPECT_FALSE(file_exists(path)) << path;
}

void a_whole_track_at(const TempDir&, const std::string& path) {
    EXPECT_EQ(read_file(path).size(), TRACK_FILE_BYTES) << path;
}

// Waits a second and a half into playback, then sends SIGTERM.
void stop_with_sigterm(ProcessOptions& o) {
    o.after_playing_ms = 1500;
    o.signal_number = SIGTERM;
}

std::vector<BadInput> bad_inputs() {
    return {
        {"missing directory", [](const TempDir& d, ProcessOptions&) { return d.file("missing/out.wav"); }, 1, false,
         "fopen: No such file or directory\n", false,
         [](const TempDir& d, const std::string&) { EXPECT_FALSE(file_exists(d.file("missing"))); }},
        {"a directory",
         [](const TempDir& d, ProcessOptions&) {
             write_file(d.file("keep.txt"), "mine");
             return d.path();
         },
         1, false, "fopen: Is a directory\n", false,
         [](const TempDir& d, const std::string&) {
             EXPECT_TRUE(is_directory(d.path()));
             EXPECT_EQ(read_file(d.file("keep.txt")), "mine");
         }},
        {"empty path", [](const TempDir&, ProcessOptions&) { return std::string(); }, 1, false,
         "fopen: No such file or directory\n", false, [](const TempDir&, const std::string&) {}},
        {"very long path", [](const TempDir& d, ProcessOptions&) { return d.file(std::string(5000, 'a')); }, 1,
         false, "fopen: File name too long\n", false, nothing_at},
        // A device is no file to play back from: it is refused before
        // anything is written.
        {"full device", [](const TempDir&, ProcessOptions&) { return std::string("/dev/full"); }, 1, false,
         "fopen: not a regular file\n", false,
         [](const TempDir&, const std::string& path) { EXPECT_TRUE(is_char_device(path)); }},
        {"no write permission",
         [](const TempDir& d, ProcessOptions& o) {
             if (geteuid() == 0) {
                 o.as_nobody = true;  // root may write anywhere; an ordinary user may not
             } else {
                 chmod(d.path().c_str(), 0555);
             }
             return d.file("out.wav");
         },
         1, false, "fopen: Permission denied\n", false, nothing_at},
        {"percent signs in the path", [](const TempDir& d, ProcessOptions&) { return d.file("100%s%d%n.wav"); }, 0,
         true, "", false, a_whole_track_at},
        {"standard input at end of file",
         [](const TempDir& d, ProcessOptions& o) {
             o.input = "";
             stop_with_sigterm(o);
             return d.file("eof.wav");
         },
         143, true, "", false, a_whole_track_at},
        {"standard input closed",
         [](const TempDir& d, ProcessOptions& o) {
             o.close_stdin = true;
             stop_with_sigterm(o);
             return d.file("closed.wav");
         },
         143, true, "", false, a_whole_track_at},
        {"no sound device",
         [](const TempDir& d, ProcessOptions& o) {
             o.env = alsa_env(d, "{ type hw card 99 }");
             return d.file("quiet.wav");
         },
         0, true, "warning: no sound: cannot open sound device \"default\": ", true, a_whole_track_at},
    };
}

void PrintTo(const BadInput& c, std::ostream* os) {
    *os << c.name;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

}  // namespace

// One test a row, so that CTest runs the rows side by side.
INSTANTIATE_TEST_SUITE_P(BadInput, BadInputs, ::testing::ValuesIn(bad_inputs()), row_name<BadInput>);

TEST_P(BadInputs, EachGetsAClearErrorAndLosesNothing) {
    const BadInput& c = GetParam();
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.input = "\x1b";
    o.env = silent_sound(work);
    const std::string path = c.setup(work, o);
    o.args = {path};
    std::string exe = EXE;
    if (o.as_nobody) {
        // The build tree may sit where nobody may not go; a copy in the
        // world-readable work directory runs the same.
        exe = work.file("tallowmerrin");
        std::filesystem::copy_file(EXE, exe);
        chmod(exe.c_str(), 0755);
    }
    const ProcessResult r = run_process(exe, o);

    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.writes_whole_file ? success_stdout(path) : write_failure_stdout(path));
    if (c.err_is_prefix) {
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("ALSA lib"), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, c.err);
    }
    if (o.signal_number != 0) {
        // The wait went on after the input ended, and did not spin.
        EXPECT_GE(r.wait_cpu_ms, 0);
        EXPECT_LT(r.wait_cpu_ms, 500);  // a busy loop would take the whole 1.5 s
    }
    c.check_disk(work, path);
}
