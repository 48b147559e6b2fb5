#include <gtest/gtest.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "program_fixture.h"

namespace {

constexpr int START_TIMEOUT_MS = 60000;  // the render, slower under sanitizers

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

struct Ending {
    const char* name;
    std::string keys;  // typed on the terminal
    int signal;        // or sent to the program
    int status;
};

}  // namespace

TEST(Terminal, EveryWayOutRestoresTheModes) {
    const Ending endings[] = {
        {"ESC", "\x1b", 0, 0},
        {"Ctrl+C", "\x03", 0, 130},
        {"SIGTERM", "", SIGTERM, 143},
        {"SIGHUP", "", SIGHUP, 129},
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
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), silent_sound(work), "", true);
    const termios before = p.modes();
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
    EXPECT_EQ(p.modes().c_lflag & ECHO, 0u);
    ASSERT_TRUE(p.wait_for("] playing", 3000)) << p.output();

    p.type("\x1a");  // Ctrl+Z
    ASSERT_TRUE(p.wait_for("[stopped]", 5000)) << p.output();
    EXPECT_TRUE(same_modes(p.modes(), before)) << "the shell got a terminal without echo";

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
    EXPECT_TRUE(same_modes(p.modes(), before));
    p.resume_job();
    for (int k = 0; k < 100 && (p.modes().c_lflag & ECHO) != 0; ++k) usleep(20000);

    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(5000), 0);
    EXPECT_TRUE(same_modes(p.modes(), before));
}
