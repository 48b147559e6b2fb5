// The program used as a careless or hostile user would at a terminal: output
// stopped with Ctrl+S, the job stopped and continued while it plays, an input
// that never ends, a path through /proc/self/fd, an append-only directory and
// a tiny stack. One row each, one CTest test a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "render.h"
#include "wav_writer.h"

namespace {

constexpr std::size_t WAV_HEADER_BYTES = 44;
constexpr std::size_t TRACK_DATA_BYTES = 12096000;
constexpr int START_TIMEOUT_MS = 60000;  // the render, slower under sanitizers
constexpr int BYTES_PER_SECOND = 44100 * 4;


// A sanitizer's runtime wants to come first; a preloaded test library is
// built without one.
void preload(std::vector<std::string>& env, const std::string& library) {
    env.push_back("LD_PRELOAD=" + library);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
}

// Where each row runs: a work directory with out/ for the program's files
// and a silent sound device.
struct Work {
    TempDir dir;
    std::string out = dir.file("out");
    std::vector<std::string> env = silent_sound(dir);
    Work() { mkdir(out.c_str(), 0755); }
};

// Sets or clears the append-only flag (chattr +a / -a); empty, or why not.
std::string set_append_only(const std::string& dir, bool on) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::strerror(errno);
    int flags = 0;
    std::string problem;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        problem = std::string("the file system keeps no file flags: ") + std::strerror(errno);
    } else {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) problem = std::string("chattr +a refused: ") + std::strerror(errno);
    }
    close(fd);
    return problem;
}

// The append-only flag on dir for the rest of the row.
struct AppendOnly {
    explicit AppendOnly(const std::string& d) : dir(d), problem(set_append_only(d, true)) {}
    ~AppendOnly() {
        if (problem.empty()) set_append_only(dir, false);
    }
    std::string dir;
    std::string problem;
};

bool stopped(pid_t pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

// --- The rows ---------------------------------------------------------------

// Ctrl+S would stop the terminal's output, and the status line's write with
// it; ESC must still end playback at once, and the modes come back.
void ctrl_s_then_esc(Work& w) {
    PtyProcess p(EXE, {"out/x.wav"}, w.dir.path(), w.env);
    const termios before = p.modes();
    ASSERT_TRUE(p.wait_for("] playing", START_TIMEOUT_MS)) << p.output();
    EXPECT_EQ(p.modes().c_iflag & IXON, 0u) << "flow control is still on during the wait";
    p.type("\x13");  // Ctrl+S
    // A status line drawn after it: the output goes on.
    const std::size_t at = p.output().size();
    EXPECT_TRUE(p.wait_for("] playing", 10000, at)) << "the output stopped";
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(10000), 0) << "ESC did not end playback: " << p.output();
    EXPECT_TRUE(same_modes(p.modes(), before)) << "the terminal's modes were not restored";
}

// Stopped for a while during playback (kill -STOP, Ctrl+Z) and continued:
// the whole track still reaches a device that takes samples at a rate. The
// device is ALSA's file plugin into a FIFO that this test reads at 1.6 times
// the track's rate, and the program's main thread runs on a clock eight
// times faster (tests/fast_clock.cpp), so the wait takes nine seconds. The
// whole track then takes 5.4 s to pass: about 3 s inside the wait when the
// stop does not count, and 1.8 s more than a wait that counted the 5 s stop
// would leave.
void stop_and_continue_during_playback(Work& w) {
    constexpr int CLOCK_FACTOR = 8;
    constexpr double TAKEN_PER_SECOND = 1.6 * CLOCK_FACTOR * BYTES_PER_SECOND;
    constexpr int STOPPED_MS = 5000;  // 40 s of the program's time
    const std::string fifo = w.dir.file("device.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int device = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    std::vector<std::string> env =
        alsa_env(w.dir, "{ type file slave.pcm \"null\" file \"" + fifo + "\" format \"raw\" }");
    preload(env, FAST_CLOCK_LIBRARY);
    env.push_back("FAST_CLOCK_FACTOR=" + std::to_string(CLOCK_FACTOR));
    PtyProcess p(EXE, {"out/x.wav"}, w.dir.path(), env);
    ASSERT_TRUE(p.wait_for("Playing...", START_TIMEOUT_MS)) << p.output();

    // Takes what the program plays, no faster than the rate and with no more
    // than a tenth of a second's worth taken at once (a device does not catch
    // up on what it missed), until the program closes the device or until.
    std::string played;
    bool closed = false;
    const auto take = [&](const std::function<bool()>& until, int limit_ms) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
        auto last = Clock::now();
        double allowed = 0;
        std::vector<char> buf(1 << 20);
        while (!closed && !until() && Clock::now() < deadline) {
            pollfd fd{device, POLLIN, 0};
            poll(&fd, 1, 10);
            const auto now = Clock::now();
            allowed = std::min(allowed + TAKEN_PER_SECOND * std::chrono::duration<double>(now - last).count(),
                               TAKEN_PER_SECOND / 10);
            last = now;
            const auto want = std::min(buf.size(), static_cast<std::size_t>(allowed));
            if (want == 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) continue;
            const ssize_t n = read(device, buf.data(), want);
            if (n > 0) {
                played.append(buf.data(), static_cast<std::size_t>(n));
                allowed -= static_cast<double>(n);
            } else if (n == 0) {
                closed = true;  // the program has closed the device
            }
            p.wait_for("\x01", 0);  // keeps the terminal's output drained
        }
    };
    take([&] { return played.size() >= (1u << 20); }, 20000);
    ASSERT_GE(played.size(), 1u << 20) << "the device got less than a megabyte";
    const pid_t pid = p.program_pid();
    p.signal(SIGSTOP);
    take([&] { return stopped(pid); }, 5000);
    ASSERT_TRUE(stopped(pid)) << "the program did not stop";
    const auto stop_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(STOPPED_MS);
    take([&] { return std::chrono::steady_clock::now() >= stop_end; }, STOPPED_MS + 1000);
    p.signal(SIGCONT);
    take([] { return false; }, 60000);
    EXPECT_TRUE(closed) << "the device was never closed";
    EXPECT_EQ(p.wait_exit(10000), 0) << p.output();
    close(device);
    EXPECT_EQ(played.size(), TRACK_DATA_BYTES) << "the device did not get the whole track";
    EXPECT_TRUE(played == the_track().substr(WAV_HEADER_BYTES, played.size())) << "other samples were played";
}

// An input that never runs dry costs about what a silent terminal does: three
// seconds of it take well under a second of processor time (the loop that
// reads all of it takes all three).
void endless_input(Work& w) {
    ProcessOptions o;
    o.args = {"out/x.wav"};
    o.cwd = w.dir.path();
    o.env = w.env;
    o.stdin_file = "/dev/zero";
    o.act_after = "Playing...";
    o.after_playing_ms = 3000;
    o.signal_number = SIGTERM;
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_GE(r.wait_cpu_ms, 0);
    EXPECT_LT(r.wait_cpu_ms, 1000) << "the wait spins on its input";
}

// tallowmerrin /proc/self/fd/3 3<f.wav: the new track goes into f.wav through
// the descriptor's link, and what plays is that track, not the old file that
// descriptor 3 still holds.
void a_path_through_proc_self_fd(Work& w) {
    // Half a second of the old file, which is all that it could play.
    const std::string old_path = w.out + "/f.wav";
    std::vector<float> old_samples(44100, 0.25f);
    ASSERT_TRUE(save_wav(old_path.c_str(), old_samples.data(), 22050));
    const std::string capture = w.dir.file("played.raw");
    constexpr std::size_t ENOUGH = 2 * BYTES_PER_SECOND;
    ProcessOptions o;
    o.args = {"-c", "exec \"$0\" /proc/self/fd/3 3<out/f.wav", EXE};
    o.cwd = w.dir.path();
    o.env = alsa_env(w.dir, capturing_pcm(capture));
    o.input = "";
    o.act_after = "Playing...";
    o.after_playing_ms = 0;
    o.timeout_ms = START_TIMEOUT_MS;
    // ESC once the device has two seconds, or after half a minute.
    o.act = [&capture] {
        for (int k = 0; k < 1500 && (!file_exists(capture) || read_file(capture).size() < ENOUGH); ++k) usleep(20000);
    };
    o.late_input = "\x1b";
    const ProcessResult r = run_process("/bin/sh", o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(old_path) == the_track()) << "f.wav is not the track";
    const std::string played = played_frames(capture);
    EXPECT_GE(played.size(), ENOUGH) << "the old file was played";
    EXPECT_TRUE(played == the_track().substr(WAV_HEADER_BYTES, played.size())) << "other samples were played";
}

ProcessOptions run_in(const Work& w, const std::string& path) {
    ProcessOptions o;
    o.args = {path};
    o.cwd = w.dir.path();
    o.env = w.env;
    o.input = "\x1b";
    o.timeout_ms = START_TIMEOUT_MS;
    return o;
}

// A new file in an append-only directory, which cp can make: linked at its
// name directly, nothing else made, nothing renamed or removed.
void a_new_file_in_an_append_only_directory(Work& w) {
    const AppendOnly flag(w.out);
    if (!flag.problem.empty()) GTEST_SKIP() << flag.problem;
    const ProcessResult r = run_process(EXE, run_in(w, "out/new.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, success_stdout("out/new.wav"));
    EXPECT_TRUE(read_file(w.out + "/new.wav") == the_track());
    EXPECT_EQ(names_in(w.out), Names{"new.wav"}) << "something was left beside it";
}

// An old file there cannot be replaced (no rename over it is allowed): said
// before the write, with nothing left behind.
void an_old_file_in_an_append_only_directory(Work& w) {
    const std::string path = w.out + "/old.wav";
    write_file(path, "the user's old file");
    const AppendOnly flag(w.out);
    if (!flag.problem.empty()) GTEST_SKIP() << flag.problem;
    const ProcessResult r = run_process(EXE, run_in(w, "out/old.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fopen: Operation not permitted\n");
    EXPECT_EQ(r.out, write_failure_stdout("out/old.wav"));
    EXPECT_EQ(read_file(path), "the user's old file");
    EXPECT_EQ(names_in(w.out), Names{"old.wav"}) << "something was left beside it";
}

// The directory turns append-only while the file is written (its sync held,
// tests/slow_write.cpp): the rename fails, and so does the clean-up, which
// then names the file it leaves.
void a_clean_up_that_fails(Work& w) {
    const std::string path = w.out + "/old.wav";
    write_file(path, "the user's old file");
    {
        const AppendOnly probe(w.out);
        if (!probe.problem.empty()) GTEST_SKIP() << probe.problem;
    }
    ProcessOptions o = run_in(w, "out/old.wav");
    preload(o.env, SLOW_WRITE_LIBRARY);
    o.release_file = w.dir.file("release");
    o.env.push_back("SLOW_WRITE_HOLD_SYNC=" + o.release_file);
    o.act_after = "Writing ";
    o.after_playing_ms = 0;
    o.input = "";
    o.late_input = "\x1b";
    const std::string out = w.out;
    o.act = [out] { set_append_only(out, true); };
    const ProcessResult r = run_process(EXE, o);
    set_append_only(w.out, false);
    EXPECT_EQ(r.status, 1);
    // The lines are "rename: ..." and then
    // "unlink: out/.old.wav.xxxxxx: Operation not permitted (left behind)".
    const std::string first = "rename: Operation not permitted\nunlink: out/";
    const std::string last = ": Operation not permitted (left behind)\n";
    const std::string left = ".old.wav.xxxxxx";
    ASSERT_EQ(r.err.size(), first.size() + left.size() + last.size()) << r.err;
    EXPECT_EQ(r.err.substr(0, first.size()), first);
    EXPECT_EQ(r.err.substr(first.size() + left.size()), last);
    const std::string named = r.err.substr(first.size(), left.size());
    EXPECT_EQ(named.substr(0, 9), ".old.wav.") << r.err;
    EXPECT_EQ(names_in(w.out), (Names{named, "old.wav"})) << "the message names another file";
}

// ulimit -s 32: no large array on any thread's stack, so the track is
// written and played as ever.
void a_32_kb_stack(Work& w) {
#ifdef TALLOWMERRIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's own frames need more than 32 KB of stack";
#endif
    ProcessOptions o = run_in(w, "out/x.wav");
    o.stack_limit = 32 * 1024;
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, success_stdout("out/x.wav"));
    EXPECT_TRUE(read_file(w.out + "/x.wav") == the_track());
}

// ulimit -s 24, too little to run in: one line that says so, before anything
// is written. (Below about 20 KB the system's own start-up code, before the
// program's, may already run out.)
void a_24_kb_stack(Work& w) {
#ifdef TALLOWMERRIN_SANITIZED
    GTEST_SKIP() << "a sanitizer's start-up needs more than 24 KB of stack";
#endif
    ProcessOptions o = run_in(w, "out/x.wav");
    o.stack_limit = 24 * 1024;
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: a stack size limit of 24 KB is too small to run in; 32 KB is needed (ulimit -s)\n");
    EXPECT_EQ(names_in(w.out), Names{});
}

struct Row {
    std::string name;
    std::function<void(Work&)> run;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

std::vector<Row> rows() {
    return {
        {"Ctrl+S then ESC on a terminal", ctrl_s_then_esc},
        {"stop and continue during playback", stop_and_continue_during_playback},
        {"standard input from /dev/zero", endless_input},
        {"a path through /proc/self/fd", a_path_through_proc_self_fd},
        {"a new file in an append-only directory", a_new_file_in_an_append_only_directory},
        {"an old file in an append-only directory", an_old_file_in_an_append_only_directory},
        {"a clean-up that fails names the file it leaves", a_clean_up_that_fails},
        {"a 32 KB stack", a_32_kb_stack},
        {"a 24 KB stack", a_24_kb_stack},
    };
}

class CarelessUses : public ::testing::TestWithParam<Row> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(CarelessUse, CarelessUses, ::testing::ValuesIn(rows()), row_name<Row>);

TEST_P(CarelessUses, EachEndsAsAUserExpects) {
    Work w;
    GetParam().run(w);
}
