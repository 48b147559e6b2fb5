#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "program_fixture.h"

namespace {

constexpr int START_TIMEOUT_MS = 60000;  // the render, slower under sanitizers

struct Ending {
    const char* name;
    std::string keys;  // typed on the terminal
    int signal;        // or sent to the program
    int status;
    int killed_by;     // the signal the program dies by, else 0
};

// Waits until the program has taken the terminal (echo off) or given it back.
bool wait_for_echo(const PtyProcess& p, bool on) {
    for (int k = 0; k < 150; ++k) {
        if (((p.modes().c_lflag & ECHO) != 0) == on) return true;
        usleep(20000);
    }
    return false;
}

// The program as a job of an interactive shell on a pseudo-terminal, and the
// terminal's modes before it started.
struct ShellJob {
    TempDir work;
    PtyProcess p{EXE, {}, work.path(), silent_sound(work), "", true};
    const termios before = p.modes();
};

// Waits until the program plays, then stops it with the terminal's stop
// signal and lets it go on in the background, as Ctrl+Z and then bg do.
::testing::AssertionResult in_background_while_playing(PtyProcess& p) {
    if (!p.wait_for("] playing", START_TIMEOUT_MS)) return ::testing::AssertionFailure() << "no status line: " << p.output();
    p.signal_foreground(SIGTSTP);
    if (!p.wait_for("[stopped]", 5000)) return ::testing::AssertionFailure() << "not stopped: " << p.output();
    p.resume_in_background();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Terminal, EveryWayOutRestoresTheModes) {
    const Ending endings[] = {
        {"ESC", "\x1b", 0, 0, 0},
        {"Ctrl+C", "\x03", 0, 130, SIGINT},
        {"SIGTERM", "", SIGTERM, 143, SIGTERM},
        {"SIGHUP", "", SIGHUP, 129, SIGHUP},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        TempDir work;
        PtyProcess p(EXE, {}, work.path(), silent_sound(work));
        const termios before = p.modes();
        ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
        const termios during = p.modes();
        EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_NE(during.c_lflag & ISIG, 0u);  // Ctrl+C keeps working
        if (!e.keys.empty()) p.type(e.keys);
        if (e.signal != 0) p.signal(e.signal);
        EXPECT_EQ(p.wait_exit(5000), e.status);
        // Killed by the signal, not by exit(128 + n), so that a shell loop
        // stops at Ctrl+C.
        EXPECT_EQ(p.killed_by(), e.killed_by);
        EXPECT_TRUE(same_modes(p.modes(), before));
    }
}

TEST(Terminal, AnArrowKeyDoesNotEndPlaybackButEscDoes) {
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), silent_sound(work));
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
    p.type("\x1b[A");
    p.type("\x1b[1;5D");
    EXPECT_EQ(p.wait_exit(600), -1) << "ended by an arrow key";
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
}

TEST(Terminal, StatusLineIsShownAndClearedAfterEsc) {
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), silent_sound(work));
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS));
    ASSERT_TRUE(p.wait_for("0:00 / 1:08 [", 3000)) << p.output();
    ASSERT_TRUE(p.wait_for("] playing", 3000)) << p.output();
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    const std::string& out = p.output();
    const std::string erase = "\r\x1b[K";
    ASSERT_GE(out.size(), erase.size());
    EXPECT_EQ(out.substr(out.size() - erase.size()), erase) << "the prompt would not start on a clean line";
}

// A forced level that cannot run is said on a line of its own before the
// banner, never inside it, with the value escaped.
TEST(Terminal, AForcedLevelsWarningComesBeforeTheBanner) {
    TempDir work;
    std::vector<std::string> env = silent_sound(work);
    env.push_back("TALLOWMERRIN_SIMD=neon\x1b[31m");
    PtyProcess p(EXE, {}, work.path(), env);
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    const std::string& out = p.output();
    const std::string warning = "warning: TALLOWMERRIN_SIMD=\"neon\\033\\13331m\" names no vector level";
    EXPECT_EQ(out.rfind(warning, 0), 0u) << out;
    const std::size_t line_end = out.find("\r\n");
    ASSERT_NE(line_end, std::string::npos) << out;
    EXPECT_EQ(out.compare(line_end + 2, 9, "Rendering"), 0) << out;
    EXPECT_GT(out.find('\x1b'), line_end) << "an escape byte inside the warning: " << out;
}

TEST(Terminal, StatusLineSaysWhenThereIsNoSound) {
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), alsa_env(work, "{ type hw card 99 }"));
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS));
    ASSERT_TRUE(p.wait_for("] no sound", 3000)) << p.output();
    EXPECT_NE(p.output().find("warning: no sound: "), std::string::npos);
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
}

TEST(Terminal, NoStatusLineWhenStandardErrorIsAFile) {
    TempDir work;
    const std::string err_file = work.file("stderr.txt");
    PtyProcess p(EXE, {}, work.path(), silent_sound(work), err_file);
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS));
    // The wait reads ESC only after its first status update, so the exit
    // shows that one was made.
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    EXPECT_EQ(read_file(err_file), "");
    EXPECT_EQ(p.output().find("1:08"), std::string::npos);
}

TEST(Terminal, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    ShellJob job;
    PtyProcess& p = job.p;
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
    EXPECT_EQ(p.modes().c_lflag & ECHO, 0u);
    ASSERT_TRUE(p.wait_for("] playing", 3000)) << p.output();

    p.type("\x1a");  // Ctrl+Z
    ASSERT_TRUE(p.wait_for("[stopped]", 5000)) << p.output();
    EXPECT_TRUE(same_modes(p.modes(), job.before)) << "the shell got a terminal without echo";

    p.resume_job();
    for (int k = 0; k < 100 && (p.modes().c_lflag & ECHO) != 0; ++k) usleep(20000);
    EXPECT_EQ(p.modes().c_lflag & (ECHO | ICANON), 0u) << "playback resumed with echo on";

    // Stopped again by the signal alone: a typed Ctrl+Z also makes the kernel
    // flush pending output, which may race with the erase.
    const std::size_t resumed_at = p.output().size();
    ASSERT_TRUE(p.wait_for("] playing", 3000, resumed_at)) << "no status line after fg";
    p.signal_foreground(SIGTSTP);
    ASSERT_TRUE(p.wait_for("[stopped]", 5000, resumed_at)) << p.output();
    EXPECT_NE(p.output().find("\r\x1b[K[stopped]", resumed_at), std::string::npos)
        << "the status line was left for the shell";
    EXPECT_TRUE(same_modes(p.modes(), job.before));
    p.resume_job();
    for (int k = 0; k < 100 && (p.modes().c_lflag & ECHO) != 0; ++k) usleep(20000);

    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    EXPECT_TRUE(same_modes(p.modes(), job.before));
}

TEST(Terminal, InTheBackgroundItLeavesTheTerminalAloneAndEndsBySigterm) {
    ShellJob job;
    PtyProcess& p = job.p;
    ASSERT_TRUE(in_background_while_playing(p));
    const std::size_t in_background_at = p.output().size();
    // The status line changes every second; in the foreground it would be
    // redrawn within this time.
    EXPECT_FALSE(p.wait_for("playing", 1500, in_background_at)) << "drew over the shell's prompt";
    EXPECT_TRUE(same_modes(p.modes(), job.before)) << "changed the shell's terminal modes";

    kill(p.program_pid(), SIGTERM);
    EXPECT_EQ(p.wait_exit(5000), 143) << "stopped instead of ending (SIGTTOU?)";
    EXPECT_EQ(p.killed_by(), SIGTERM);
    EXPECT_EQ(p.output().substr(in_background_at), "");
    EXPECT_TRUE(same_modes(p.modes(), job.before));
}

TEST(Terminal, BgThenFgTakesTheTerminalAgain) {
    ShellJob job;
    PtyProcess& p = job.p;
    ASSERT_TRUE(in_background_while_playing(p));
    usleep(300000);
    EXPECT_TRUE(same_modes(p.modes(), job.before));

    const std::size_t resumed_at = p.output().size();
    p.resume_job();
    EXPECT_TRUE(wait_for_echo(p, false)) << "playback resumed in the foreground with echo on";
    EXPECT_EQ(p.modes().c_lflag & ICANON, 0u);
    EXPECT_TRUE(p.wait_for("] playing", 3000, resumed_at)) << "no status line after fg";
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    EXPECT_TRUE(same_modes(p.modes(), job.before));
}

TEST(Terminal, EscAndSigtermEndPlaybackWhileTheDeviceHangs) {
    // ALSA's file plugin writes what is played into a pipe that nobody reads:
    // once the pipe is full, the sound thread hangs inside the sound library.
    const Ending endings[] = {
        {"ESC", "\x1b", 0, 0, 0},
        {"SIGTERM", "", SIGTERM, 143, SIGTERM},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        TempDir work;
        const std::string pipe = work.file("device.pipe");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        const int never_read = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(never_read, 0);
        const std::string device = "{ type file slave.pcm \"null\" file \"" + pipe + "\" format \"raw\" }";
        PtyProcess p(EXE, {}, work.path(), alsa_env(work, device));
        const termios before = p.modes();
        ASSERT_TRUE(p.wait_for("] playing", START_TIMEOUT_MS)) << p.output();
        // Once the pipe is full, the sound thread is stuck in its write. Full
        // is within a page: the pipe holds its bytes in pages, and a write
        // that finds none free waits, however much room the last one has.
        const int full = fcntl(never_read, F_GETPIPE_SZ) - static_cast<int>(sysconf(_SC_PAGESIZE));
        int queued = 0;
        for (int k = 0; k < 1500 && (ioctl(never_read, FIONREAD, &queued) != 0 || queued < full); ++k) usleep(20000);
        ASSERT_GE(queued, full) << "the device's pipe never filled";
        if (!e.keys.empty()) p.type(e.keys);
        if (e.signal != 0) p.signal(e.signal);
        EXPECT_EQ(p.wait_exit(3000), e.status) << "waited for the hung device";
        EXPECT_EQ(p.killed_by(), e.killed_by);
        EXPECT_TRUE(same_modes(p.modes(), before));
        close(never_read);
    }
}
