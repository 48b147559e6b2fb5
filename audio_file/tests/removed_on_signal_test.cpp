// The names that a terminating signal removes before it ends the process,
// each case in a child process of its own.
#include "posix/removed_on_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "test_process.h"

namespace {

// raise returns only after the handler has run in the same thread, so the body that raised SIGUSR1
// can read this at once.
volatile sig_atomic_t handled = 0;

void on_usr1(int) {
    handled = 1;
}

struct Ending {
    // Just one of the two fields is set: a child ended by SIGTERM gives {SIGTERM, -1}, one that
    // calls _exit(3) gives {0, 3}.
    int signal = 0;  // the signal that ended the child, else 0
    int status = -1;
};

// Runs body in a child with its standard error quiet, and says how it ended.
Ending in_child(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};  // SIGSEGV, SIGQUIT
        setrlimit(RLIMIT_CORE, &no_core);
        body();
        // _exit and not exit: the child holds copies of the test program's stdio buffers and exit
        // handlers, which must not be flushed or run a second time.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Ending e;
    if (WIFSIGNALED(status)) e.signal = WTERMSIG(status);
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    return e;
}

}  // namespace

TEST(RemovedOnSignal, EachWayASignalCanFindTheName) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> body;
        int ended_by;  // the signal that ends the child, 0 when it exits
        int status;    // its exit status then
        bool removed;
    };
    const Case cases[] = {
        {"a terminating signal removes it and ends the process by itself",
         [](const std::string& path) {
             remove_on_signal(path);
             raise(SIGTERM);
         },
         SIGTERM, -1, true},
        {"a real-time signal too",
         [](const std::string& path) {
             remove_on_signal(path);
             raise(SIGRTMIN + 3);
         },
         SIGRTMIN + 3, -1, true},
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's own handler has SIGSEGV
        {"a fault's signal sent by kill too",
         [](const std::string& path) {
             remove_on_signal(path);
             // No instruction faults here, so none would raise the signal again once a handler
             // returned; the process must still end by SIGSEGV.
             kill(getpid(), SIGSEGV);
         },
         SIGSEGV, -1, true},
#endif
        {"a name let go is left, and the default action is back",
         [](const std::string& path) {
             forget_on_signal(remove_on_signal(path));
             struct sigaction now {};
             sigaction(SIGINT, nullptr, &now);
             // The flag is tested first because sa_handler holds the action only without
             // SA_SIGINFO. An exit with 3 fails the case, which expects SIGINT to end the child.
             if ((now.sa_flags & SA_SIGINFO) != 0 || now.sa_handler != SIG_DFL) _exit(3);
             raise(SIGINT);
         },
         SIGINT, -1, false},
        {"one name let go of two: the other is still removed",
         [](const std::string& path) {
             // No file is made at this second name. It is registered first and let go first, so
             // the name registered after it must not depend on it.
             const int other = remove_on_signal(path + ".other");
             remove_on_signal(path);
             forget_on_signal(other);
             raise(SIGHUP);
         },
         SIGHUP, -1, true},
        {"a signal ignored before stays ignored",
         [](const std::string& path) {
             // raise comes back when the signal is ignored, so the body returns, the child exits
             // with 0 and the file stays.
             signal(SIGTERM, SIG_IGN);
             remove_on_signal(path);
             raise(SIGTERM);
         },
         0, 0, false},
        {"a handler of the caller's stays the caller's",
         [](const std::string& path) {
             signal(SIGUSR1, on_usr1);
             remove_on_signal(path);
             raise(SIGUSR1);
             _exit(handled == 1 ? 0 : 4);
         },
         0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file(".x.wav.abcdef");
        // Written before the fork, so the file is there when the body registers its name.
        write_file(path, "part of a new file");
        const Ending e = in_child([&] { c.body(path); });
        EXPECT_EQ(e.signal, c.ended_by);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(file_exists(path), !c.removed);
    }
}
