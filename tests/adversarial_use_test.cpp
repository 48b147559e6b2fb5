// The program used as an adversarial user would: interrupted and failing
// writes with a file the user already has, outputs that are not files,
// signals of every kind on a terminal, missing and failing standard streams,
// queued keys, the command line, and two programs on one path. One row each,
// one CTest test a row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "render.h"
#include "wav_writer.h"

namespace {

constexpr std::size_t TRACK_FILE_BYTES = 12096044;
constexpr int START_TIMEOUT_MS = 60000;  // the render, slower under sanitizers


// A file the user has at the path before the run, as long as the track, so
// that a file rewritten in place or cut short shows.
const std::string& old_file() {
    static const std::string bytes = [] {
        std::string s;
        while (s.size() < TRACK_FILE_BYTES) s += "the user's old file; ";
        s.resize(TRACK_FILE_BYTES);
        return s;
    }();
    return bytes;
}

std::string changelog_version() {
    std::smatch m;
    const std::string head = read_file(CHANGELOG_FILE);
    return std::regex_search(head, m, std::regex("^tallowmerrin \\(([^)]+)\\)")) ? m[1].str() : "(none)";
}

enum class Where { pipe, terminal };

// One run: what the row sets up, and where. The program's files go to out/.
struct Trial {
    explicit Trial(const TempDir& w) : work(w), out_dir(w.file("out")) {}
    const TempDir& work;
    const std::string out_dir;
    std::string path;  // the path the row gives, if any
    ProcessOptions o;  // in a pipe all of it; on a terminal its args and env
    Where where = Where::pipe;
    // On a terminal: once wait_for shows, type keys or send signal.
    std::string wait_for = "] playing";
    std::string keys;
    int signal = 0;
    int kept_fd = -1;                // a descriptor the row keeps for its check
    std::string skip;                // the row cannot run on this machine, and why
    std::function<void()> cleanup;   // after the checks, whatever they found
    std::function<void(const Trial&)> instead;  // runs the whole row itself
    bool shell = false;              // o.args are sh's, with the program as $0
};

struct Outcome {
    int status = -1;
    int killed_by = 0;
    std::string out;  // on a terminal: everything it showed
    std::string err;
    int ms_after_action = -1;
    bool modes_restored = false;
};

Outcome in_a_pipe(const Trial& run) {
    const ProcessResult r = run_process(run.shell ? "/bin/sh" : EXE, run.o);
    return {r.status, r.killed_by, r.out, r.err, r.ms_after_action, true};
}

Outcome on_a_terminal(const Trial& run) {
    PtyProcess p(EXE, run.o.args, run.o.cwd, run.o.env);
    const termios before = p.modes();
    Outcome r;
    if (!p.wait_for(run.wait_for, START_TIMEOUT_MS)) {
        ADD_FAILURE() << "never showed \"" << run.wait_for << "\": " << p.output();
        return r;
    }
    if (!run.keys.empty()) p.type(run.keys);
    if (run.signal != 0) p.signal(run.signal);
    r.status = p.wait_exit(5000);
    r.killed_by = p.killed_by();
    r.out = p.output();
    r.modes_restored = same_modes(p.modes(), before);
    return r;
}

struct Case {
    std::string name;
    std::function<void(Trial&)> setup;
    int status;  // 128 + n when killed by signal n
    std::function<void(const Trial&, const Outcome&)> check;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// --- What the rows set up ---------------------------------------------------

// The old file at out/NAME; the path to it.
std::string old_file_at(Trial& run, const std::string& name) {
    const std::string path = run.out_dir + "/" + name;
    write_file(path, old_file());
    return path;
}

void with_path(Trial& run, const std::string& path) {
    run.path = path;
    run.o.args = {path};
}

// library preloaded into the program, after any preloaded already.
void preload(std::vector<std::string>& env, const std::string& library) {
    const auto given = std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("LD_PRELOAD=", 0) == 0; });
    if (given != env.end()) {
        *given += ":" + library;
        return;
    }
    env.push_back("LD_PRELOAD=" + library);
    // A sanitizer's runtime wants to come first; the preloaded libraries are
    // built without one and only delay or refuse calls.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
}

// Each write to the file slowed, so that the 12 MB take about a second and a
// half (tests/slow_write.cpp).
void with_slow_writes(std::vector<std::string>& env, int us_per_write) {
    preload(env, SLOW_WRITE_LIBRARY);
    env.push_back("SLOW_WRITE_US=" + std::to_string(us_per_write));
}

// The file's sync held until this test has acted (tests/slow_write.cpp): the
// program cannot have put the new file in place before then, however fast
// the write.
void hold_the_sync(Trial& run) {
    with_slow_writes(run.o.env, 0);
    run.o.release_file = run.work.file("release");
    run.o.env.push_back("SLOW_WRITE_HOLD_SYNC=" + run.o.release_file);
}

// Once "Writing" shows, with the file's sync held, sig; the sync goes on
// after it.
void interrupt_the_write(Trial& run, int sig) {
    with_path(run, old_file_at(run, "old.wav"));
    hold_the_sync(run);
    run.o.act_after = "Writing ";
    run.o.after_playing_ms = 0;
    run.o.signal_number = sig;
}

// A mount namespace of this test's process, for file systems of its own at
// out/: as root, or as an ordinary user where user namespaces are allowed.
// Empty, or why it cannot be made.
std::string private_mounts() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("no mount namespace: ") + std::strerror(errno);
        write_file("/proc/self/setgroups", "deny");
        write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("cannot make mounts private: ") + std::strerror(errno);
    }
    return "";
}

// A file system of 12 MB of its own at out/. Empty, or why it cannot be made.
std::string mount_small_disk(Trial& run) {
    if (std::string problem = private_mounts(); !problem.empty()) return problem;
    if (mount("tallowmerrin-test", run.out_dir.c_str(), "tmpfs", 0, "size=12m") != 0) {
        return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    const std::string dir = run.out_dir;
    run.cleanup = [dir] { umount2(dir.c_str(), MNT_DETACH); };
    return "";
}

// The program writes out/NAME with its standard output where redirect sends
// it, in sh, with SIGPIPE ignored when pipe_ignored (trap '' PIPE); sh ends
// with the program's status, 128 + n when signal n ended it. No ESC: a wait
// that went on would run to its end, past the row's time limit.
void standard_output_through(Trial& run, const std::string& name, const std::string& redirect, bool pipe_ignored) {
    run.path = run.out_dir + "/" + name;
    run.shell = true;
    run.o.args = {"-c",
                  std::string(pipe_ignored ? "trap '' PIPE; " : "") + "{ \"$0\" \"$1\"; echo $? >status; } " + redirect +
                      "; exit $(cat status)",
                  EXE, run.path};
    run.o.input = "";
    run.o.timeout_ms = 20000;
}

void on_terminal(Trial& run, const std::string& keys, int sig) {
    run.where = Where::terminal;
    run.keys = keys;
    run.signal = sig;
}

// --- What the rows check ----------------------------------------------------

void old_file_intact_and_alone(const Trial& run, const Outcome&) {
    EXPECT_TRUE(read_file(run.path) == old_file()) << "the old file was changed";
    EXPECT_EQ(names_in(run.out_dir), Names{"old.wav"}) << "something was left beside it";
}

void write_fails_with(const Outcome& r, const Trial& run, const std::string& err) {
    EXPECT_EQ(r.out, write_failure_stdout(run.path));
    EXPECT_EQ(r.err, err);
}

void the_track_at(const std::string& path) {
    EXPECT_TRUE(read_file(path) == the_track()) << path << " is not the track";
}

// Refused before anything is written: no playback, nothing left in out/.
void refused_as(const Trial& run, const Outcome& r, const std::string& err) {
    write_fails_with(r, run, err);
    EXPECT_EQ(names_in(run.out_dir), Names{});
}

// Back to the shell's modes, and the status line erased last.
void terminal_given_back(const Outcome& r) {
    EXPECT_TRUE(r.modes_restored) << "the terminal's modes were not restored";
    const std::string erase = "\r\x1b[K";
    EXPECT_TRUE(r.out.size() >= erase.size() && r.out.compare(r.out.size() - erase.size(), erase.size(), erase) == 0)
        << "the status line was not erased at the end";
}

void killed_on_a_terminal(int sig, const Outcome& r) {
    EXPECT_EQ(r.killed_by, sig) << "not ended by the signal itself";
    terminal_given_back(r);
}

void no_escape_sequences_after_playing(const Outcome& r) {
    const std::size_t playing = r.out.find("Playing...");
    ASSERT_NE(playing, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b', playing), std::string::npos) << "an escape sequence on a dumb terminal";
    EXPECT_NE(r.out.find("] playing", playing), std::string::npos) << "no status line";
}

void nothing_written(const Trial& run, const Outcome&) {
    EXPECT_EQ(names_in(run.work.path()), (Names{".asoundrc", "alsa", "out"}));
    EXPECT_EQ(names_in(run.out_dir), Names{});
}

void usage_error(const Trial& run, const Outcome& r, const std::string& cause) {
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("tallowmerrin: " + cause, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("usage: tallowmerrin [-h | -V] [--] [PATH]"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    nothing_written(run, r);
}

void help_printed(const Trial& run, const Outcome& r) {
    EXPECT_EQ(r.out.rfind("usage: tallowmerrin [-h | -V] [--] [PATH]\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("-V, --version"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    nothing_written(run, r);
}

// The level this processor's best vector instructions give, read from
// /proc/cpuinfo rather than from the program.
std::string best_level_of_this_processor() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        const auto has = [&line](const char* flag) { return (line + " ").find(std::string(" ") + flag + " ") != std::string::npos; };
        if (has("avx512f") && has("avx512dq") && has("avx512bw") && has("avx512vl")) return "avx512";
        if (has("avx2") && has("fma")) return "avx2";
        return "sse2";
    }
    return "sse2";
}

// Whether configure found form of library current against the ledger, from
// the build's proofs/forms.txt ("library form key digest status" lines).
bool configure_proved(const std::string& library, const std::string& form) {
    std::ifstream forms(PROOF_FORMS_FILE);
    std::string line;
    while (std::getline(forms, line)) {
        if (line.rfind(library + " " + form + " ", 0) == 0) return line.size() > 8 && line.ends_with(" current");
    }
    return false;
}

// -V: the version from the changelog, then the build as a bug report wants
// it: what configure proved (a shipped build, such as the one make test
// builds, has every level proven; a sanitizer build none), and the level
// that runs, this processor's best among the proven ones.
void version_printed(const Trial& run, const Outcome& r) {
    // x86-64's levels from the narrowest; this processor runs those up to
    // its best.
    const std::string x86_levels[] = {"generic", "sse2", "avx2", "avx512"};
    const std::string best = best_level_of_this_processor();
    std::string runs = "generic";
    for (const std::string& level : x86_levels) {
        if (configure_proved("float_math", level) && configure_proved("synth", level)) runs = level;
        if (level == best) break;
    }
    std::string levels;
    bool present = true;
    for (const std::string& level : x86_levels) {
        const bool proven = configure_proved("float_math", level) && configure_proved("synth", level);
        levels += level + std::string(9 - level.size(), ' ') + "yes    " + (proven ? "yes     " : "NO      ") +
                  (present ? "yes" : "no") + (level == runs ? "        yes" : "") + "\n";
        if (level == best) present = false;
    }
    const std::regex expected("tallowmerrin " + changelog_version() +
                              "\ncompiler: (GCC|Clang) [0-9][^\n]*\n"
                              "proofs: x86_64-linux\n"
                              "scalar float functions: " +
                              (configure_proved("float_math", "scalar") ? "proven" : "NOT PROVEN") +
                              "\n"
                              "level    built  proven  processor  runs\n" +
                              levels + "neon     no     -       -\n"
                              "simd128  no     -       -\n");
    EXPECT_TRUE(std::regex_match(r.out, expected)) << r.out;
    EXPECT_EQ(r.err, "");
    nothing_written(run, r);
}

// --- Signals at each stage, on each kind of file system ----------------------

// Where out/ is, and what its system lets the writer do.
enum class FileSystem {
    usual,              // the test's own (an unnamed file, linked at its name)
    vfat,               // a FAT image through fusefat: no unnamed files
    no_unnamed_files,   // O_TMPFILE refused, as on NFS or sshfs (tests/unnamed_file_refused.cpp)
    no_link_of_unnamed  // an unnamed file, but no link to give it its name
};

struct FileSystemKind {
    std::string name;
    FileSystem fs;
};

const FileSystemKind FILE_SYSTEMS[] = {
    {"the usual file system", FileSystem::usual},
    {"vfat", FileSystem::vfat},
    {"no unnamed files", FileSystem::no_unnamed_files},
    {"unnamed files never linked", FileSystem::no_link_of_unnamed},
};

// A FAT image of 64 MB mounted at out/ by fusefat (Debian's fusefat and
// dosfstools). Empty, or why it cannot be made. One thread serves the mount
// (-s), so that its requests are answered in the order they came: a file
// the program removed while a descriptor still held it is hidden by FUSE
// until the release of that descriptor, which an ended process has sent
// before the test lists the directory; several threads could answer the
// listing first.
std::string mount_vfat(Trial& run) {
    if (access("/usr/bin/fusefat", X_OK) != 0) return "no fusefat (apt-get install fusefat dosfstools)";
    if (std::string problem = private_mounts(); !problem.empty()) return problem;
    const std::string image = run.work.file("vfat.img");
    ProcessOptions o;
    o.args = {"-c", "truncate -s 64M \"$0\" && PATH=$PATH:/usr/sbin:/sbin mkfs.vfat \"$0\" && "
                    "fusefat -s -o rw+ \"$0\" \"$1\" </dev/null",
              image, run.out_dir};
    const ProcessResult r = run_process("/bin/sh", o);
    if (r.status != 0) return "cannot mount a FAT image with fusefat: " + r.err;
    const std::string dir = run.out_dir;
    run.cleanup = [dir] { umount2(dir.c_str(), MNT_DETACH); };
    return "";
}

// out/ as the kind of file system; empty, or why it cannot be had.
std::string on_file_system(Trial& run, FileSystem fs) {
    switch (fs) {
        case FileSystem::usual:
            return "";
        case FileSystem::vfat:
            return mount_vfat(run);
        case FileSystem::no_unnamed_files:
            preload(run.o.env, UNNAMED_FILE_REFUSED_LIBRARY);
            run.o.env.push_back("UNNAMED_FILE_REFUSED=open");
            return "";
        case FileSystem::no_link_of_unnamed:
            preload(run.o.env, UNNAMED_FILE_REFUSED_LIBRARY);
            run.o.env.push_back("UNNAMED_FILE_REFUSED=link");
            return "";
    }
    return "";
}

enum class Stage { render, write, rename };

struct StageKind {
    std::string name;
    Stage stage;
};

const StageKind STAGES[] = {
    {"during the render", Stage::render},
    {"before the sync", Stage::write},
    {"as the file is put in place", Stage::rename},
};

// What the path holds before the run: nothing, or the user's old file.
struct NameKind {
    std::string name;
    bool old;
};

const NameKind NAMES[] = {{"a new name", false}, {"an old file", true}};

// sig at stage, once the program is certainly there: the render has begun,
// or the sync or the call that puts the file in place is held
// (tests/slow_write.cpp) until after sig. Writes are slowed throughout, so
// that the render's blocks are still being written when it ends.
void signal_at(Trial& run, FileSystem fs, Stage stage, const NameKind& name, int sig) {
    if (run.skip.empty()) with_path(run, name.old ? old_file_at(run, "old.wav") : run.out_dir + "/new.wav");
    with_slow_writes(run.o.env, 100);
    run.o.signal_number = sig;
    run.o.after_playing_ms = 0;
    run.o.timeout_ms = START_TIMEOUT_MS;
    if (stage == Stage::render) {
        run.o.act_after = "Rendering";
        return;
    }
    run.o.act_after = "Writing ";
    run.o.release_file = run.work.file("release");
    // A new name on the usual file system gets the file by a link; every
    // other case by a rename.
    const bool linked = fs == FileSystem::usual && !name.old;
    const char* held = stage == Stage::write ? "SLOW_WRITE_HOLD_SYNC=" : linked ? "SLOW_WRITE_HOLD_LINK=" : "SLOW_WRITE_HOLD_RENAME=";
    run.o.env.push_back(held + run.o.release_file);
    const std::string marker = run.o.release_file + ".held";
    run.o.act = [marker] {
        for (int k = 0; k < 3000 && !file_exists(marker); ++k) usleep(2000);
    };
}

// The directory holds what it held: the old file, unchanged, or nothing.
void as_it_was(const Trial& run, bool old) {
    if (!old) {
        EXPECT_EQ(names_in(run.out_dir), Names{}) << "something was left";
        return;
    }
    EXPECT_EQ(names_in(run.out_dir), Names{"old.wav"}) << "something was left beside it";
    EXPECT_TRUE(read_file(run.path) == old_file()) << "the old file was changed";
}

// Each file system, stage and name, with the signals a user sends most:
// Ctrl+C, kill, a closed terminal and Ctrl+\.
std::vector<Case> signal_cases() {
    const std::pair<int, const char*> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    std::vector<Case> cases;
    for (const FileSystemKind& fs : FILE_SYSTEMS) {
        for (const StageKind& stage : STAGES) {
            for (const NameKind& name : NAMES) {
                for (const auto& [sig, sig_name] : signals) {
                    cases.push_back({std::string(sig_name) + " " + stage.name + " on " + fs.name + ", " + name.name,
                                     [fs, stage, name, sig](Trial& run) {
                                         run.skip = on_file_system(run, fs.fs);
                                         signal_at(run, fs.fs, stage.stage, name, sig);
                                     },
                                     128 + sig,
                                     [old = name.old, sig](const Trial& run, const Outcome& r) {
                                         EXPECT_EQ(r.killed_by, sig) << "not ended by the signal itself";
                                         as_it_was(run, old);
                                     }});
                }
            }
        }
    }
    return cases;
}

// Every other signal that ends the program, each in a run of its own, as a
// file is put in place of an old one: on every kind of file system a hidden
// name beside it holds the complete new file then. SIGPIPE and SIGXFSZ are
// left out: until the file is in place they make a write fail instead (their
// own rows).
void every_terminating_signal(const Trial& run, FileSystem fs) {
    std::vector<int> signals = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGXCPU, SIGPWR, SIGSTKFLT};
#ifndef TALLOWMERRIN_SANITIZED
    // A sanitizer's runtime handles these itself and ends the program in
    // its own way.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) signals.push_back(sig);
#endif
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) signals.push_back(sig);
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        TempDir work;
        ASSERT_EQ(mkdir(work.file("out").c_str(), 0755), 0);
        Trial one(work);
        one.o.cwd = work.path();
        one.o.input = "\x1b";
        one.o.env = silent_sound(work);
        struct Cleanup {
            const Trial& trial;
            ~Cleanup() {
                if (trial.cleanup) trial.cleanup();
            }
        } cleanup{one};
        one.skip = on_file_system(one, fs);
        if (!one.skip.empty()) GTEST_SKIP() << one.skip;
        signal_at(one, fs, Stage::rename, NAMES[1], sig);
        const ProcessResult r = run_process(EXE, one.o);
        EXPECT_EQ(r.killed_by, sig) << r.err;
        as_it_was(one, true);
    }
    (void)run;
}

// --- The rows that run two programs -----------------------------------------

// Both write the same path at once: each holds its file's sync until both
// are writing, so that their writes overlap; each ends with a complete file
// in place.
void two_programs_on_one_path(const Trial& run) {
    const std::string path = run.out_dir + "/both.wav";
    std::vector<std::string> env = run.o.env;
    with_slow_writes(env, 0);
    const std::string release = run.work.file("release");
    env.push_back("SLOW_WRITE_HOLD_SYNC=" + release);
    PtyProcess first(EXE, {path}, run.o.cwd, env);
    PtyProcess second(EXE, {path}, run.o.cwd, env);
    for (PtyProcess* p : {&first, &second}) ASSERT_TRUE(p->wait_for("Writing ", START_TIMEOUT_MS)) << p->output();
    write_file(release, "");
    for (PtyProcess* p : {&first, &second}) {
        ASSERT_TRUE(p->wait_for("Playing...", START_TIMEOUT_MS)) << p->output();
        EXPECT_NE(p->output().find("Writing " + path + "... done"), std::string::npos) << p->output();
    }
    for (PtyProcess* p : {&first, &second}) {
        p->type("\x1b");
        EXPECT_EQ(p->wait_exit(5000), 0);
    }
    the_track_at(path);
    EXPECT_EQ(names_in(run.out_dir), Names{"both.wav"});
}

// One program plays the path through ALSA's file plugin into a FIFO that this
// test reads; another writes the same path while the first streams
// it. The first must play its file to the end, all of it.
void a_playing_program_is_not_disturbed(const Trial& run) {
    const std::string path = run.out_dir + "/playing.wav";
    const std::string fifo = run.work.file("device.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int device = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    TempDir player_home;
    const std::vector<std::string> player_env =
        alsa_env(player_home, "{ type file slave.pcm \"null\" file \"" + fifo + "\" format \"raw\" }");
    PtyProcess player(EXE, {path}, run.o.cwd, player_env);
    ASSERT_TRUE(player.wait_for("Playing...", START_TIMEOUT_MS)) << player.output();

    std::string played;
    const auto read_until = [&](std::size_t bytes, int timeout_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        char buf[65536];
        while (played.size() < bytes && std::chrono::steady_clock::now() < deadline) {
            pollfd p{device, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(device, buf, sizeof buf);
            if (n > 0) played.append(buf, static_cast<std::size_t>(n));
        }
    };
    read_until(1u << 20, 10000);  // a megabyte in, then the player waits for this test
    ASSERT_GE(played.size(), 1u << 20);

    // The writer holds its sync while the player streams another megabyte,
    // then puts its file in place; the player streams the rest after that.
    std::vector<std::string> writer_env = run.o.env;
    with_slow_writes(writer_env, 0);
    const std::string release = run.work.file("release");
    writer_env.push_back("SLOW_WRITE_HOLD_SYNC=" + release);
    PtyProcess writer(EXE, {path}, run.o.cwd, writer_env);
    ASSERT_TRUE(writer.wait_for("Writing ", START_TIMEOUT_MS)) << writer.output();
    read_until(2u << 20, 10000);
    ASSERT_GE(played.size(), 2u << 20);
    write_file(release, "");
    ASSERT_TRUE(writer.wait_for("Playing...", START_TIMEOUT_MS)) << writer.output();
    read_until(TRACK_FILE_BYTES - 44, 20000);
    EXPECT_EQ(played.size(), TRACK_FILE_BYTES - 44) << "the player's file ended early";
    EXPECT_TRUE(played == the_track().substr(44, played.size())) << "the player played other samples";

    writer.type("\x1b");
    EXPECT_EQ(writer.wait_exit(5000), 0);
    player.type("\x1b");
    EXPECT_EQ(player.wait_exit(5000), 0);
    close(device);
    the_track_at(path);
}

// --- The table --------------------------------------------------------------

std::vector<Case> cases() {
    const auto run_only = [](const Trial&, const Outcome&) {};
    std::vector<Case> all = {
        // The file: the old one or the new one, never half of either.
        {"SIGKILL during the write keeps the old file",
         [](Trial& run) { interrupt_the_write(run, SIGKILL); }, 128 + SIGKILL, old_file_intact_and_alone},
        {"Ctrl+C during the write keeps the old file",
         [](Trial& run) { interrupt_the_write(run, SIGINT); }, 128 + SIGINT, old_file_intact_and_alone},
        {"a full disk keeps the old file",
         [](Trial& run) {
             run.skip = mount_small_disk(run);
             if (run.skip.empty()) with_path(run, old_file_at(run, "old.wav"));
         },
         1,
         [](const Trial& run, const Outcome& r) {
             write_fails_with(r, run, "fwrite: No space left on device\n");
             old_file_intact_and_alone(run, r);
         }},
        {"unnamed files never linked, and no room for a copy: the cause is named",
         [](Trial& run) {
             run.skip = mount_small_disk(run);
             on_file_system(run, FileSystem::no_link_of_unnamed);
             with_path(run, run.out_dir + "/new.wav");
         },
         1,
         [](const Trial& run, const Outcome& r) {
             write_fails_with(r, run, "fwrite: No space left on device\n");
             EXPECT_EQ(names_in(run.out_dir), Names{}) << "something was left";
         }},
        {"the file size limit keeps the old file",
         [](Trial& run) {
             with_path(run, old_file_at(run, "old.wav"));
             run.o.file_size_limit = 100 * 1024;  // ulimit -f 100
         },
         1,
         [](const Trial& run, const Outcome& r) {
             write_fails_with(r, run, "fwrite: File too large\n");
             old_file_intact_and_alone(run, r);
         }},
        {"a symbolic link stays a link and its target gets the track",
         [](Trial& run) {
             old_file_at(run, "target.wav");
             with_path(run, run.out_dir + "/link.wav");
             symlink("target.wav", run.path.c_str());
         },
         0,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.out, success_stdout(run.path));
             struct stat st {};
             ASSERT_EQ(lstat(run.path.c_str(), &st), 0);
             EXPECT_TRUE(S_ISLNK(st.st_mode));
             the_track_at(run.out_dir + "/target.wav");
             EXPECT_EQ(names_in(run.out_dir), (Names{"link.wav", "target.wav"}));
         }},
        {"a replaced file keeps its mode and owner",
         [](Trial& run) {
             with_path(run, old_file_at(run, "kept.wav"));
             chmod(run.path.c_str(), 0640);
             if (geteuid() == 0 && chown(run.path.c_str(), 65534, 65534) != 0) run.skip = "cannot give the file away";
         },
         0,
         [](const Trial& run, const Outcome&) {
             struct stat st {};
             ASSERT_EQ(stat(run.path.c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
             if (geteuid() == 0) {
                 EXPECT_EQ(st.st_uid, 65534u);
                 EXPECT_EQ(st.st_gid, 65534u);
             }
             the_track_at(run.path);
         }},
        {"another hard link keeps the old file",
         [](Trial& run) {
             with_path(run, old_file_at(run, "one.wav"));
             link(run.path.c_str(), (run.out_dir + "/other.wav").c_str());
         },
         0,
         [](const Trial& run, const Outcome&) {
             the_track_at(run.path);
             EXPECT_TRUE(read_file(run.out_dir + "/other.wav") == old_file());
         }},

        // Outputs that are not a file: refused before anything is written.
        {"the null device", [](Trial& run) { with_path(run, "/dev/null"); }, 1,
         [](const Trial& run, const Outcome& r) { refused_as(run, r, "fopen: not a regular file\n"); }},
        {"a FIFO another program reads",
         [](Trial& run) {
             with_path(run, run.out_dir + "/fifo");
             mkfifo(run.path.c_str(), 0600);
             const int reader = open(run.path.c_str(), O_RDONLY | O_NONBLOCK);
             run.kept_fd = reader;
             run.cleanup = [reader] { close(reader); };
             run.o.timeout_ms = START_TIMEOUT_MS;
         },
         1,
         [](const Trial& run, const Outcome& r) {
             write_fails_with(r, run, "fopen: not a regular file\n");
             char byte = 0;
             EXPECT_LE(read(run.kept_fd, &byte, 1), 0) << "the FIFO's reader got bytes";
         }},
        {"standard output as the path, to a pipe", [](Trial& run) { with_path(run, "/dev/stdout"); }, 1,
         [](const Trial& run, const Outcome& r) { refused_as(run, r, "fopen: not a regular file\n"); }},
        {"standard output as the path, to a file",
         [](Trial& run) {
             with_path(run, "/dev/stdout");
             run.o.stdout_file = run.work.file("stdout.txt");
         },
         1,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "fopen: the file is this program's standard output\n");
             EXPECT_EQ(read_file(run.o.stdout_file), write_failure_stdout("/dev/stdout")) << "the file was changed";
         }},
        {"a terminal as the path",
         [](Trial& run) {
             int master = -1, slave = -1;
             if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
                 run.skip = "no pseudo-terminal";
                 return;
             }
             with_path(run, ttyname(slave));
             run.kept_fd = master;
             run.cleanup = [master, slave] {
                 close(master);
                 close(slave);
             };
         },
         1,
         [](const Trial& run, const Outcome& r) {
             refused_as(run, r, "fopen: not a regular file\n");
             pollfd p{run.kept_fd, POLLIN, 0};
             EXPECT_EQ(poll(&p, 1, 0), 0) << "something was written to the terminal";
         }},

        // Standard streams: missing, failing, or read by nobody.
        {"standard output and error closed",
         [](Trial& run) {
             with_path(run, run.out_dir + "/closed.wav");
             run.o.close_stdout = true;
             run.o.close_stderr = true;
         },
         0, [](const Trial& run, const Outcome&) { the_track_at(run.path); }},
        {"standard output that fails (/dev/full)",
         [](Trial& run) {
             with_path(run, run.out_dir + "/full.wav");
             run.o.stdout_file = "/dev/full";
             run.o.input = "";  // no ESC: played, it would run its full length
             run.o.timeout_ms = START_TIMEOUT_MS;
         },
         1,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "error: standard output: No space left on device\n");
             the_track_at(run.path);
         }},
        {"standard output a pipe that nobody reads",
         [](Trial& run) {
             with_path(run, run.out_dir + "/unread.wav");
             run.o.stdout_unread = true;
             run.o.input = "";
             run.o.timeout_ms = START_TIMEOUT_MS;
         },
         128 + SIGPIPE,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.killed_by, SIGPIPE);
             EXPECT_EQ(r.err, "");
             the_track_at(run.path);
         }},

        // Its reader gone after the Writing line: the Playing line fails,
        // and the program stops there, by the SIGPIPE, or saying why.
        {"standard output read for two lines",
         [](Trial& run) { standard_output_through(run, "two.wav", "| head -n 2 >/dev/null", false); }, 128 + SIGPIPE,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "");
             the_track_at(run.path);
         }},
        // Its reader gone a second into playback, after reading every line:
        // the program notices at its next poll, as a write would.
        {"standard output unread while it plays",
         [](Trial& run) {
             standard_output_through(run, "late.wav", "| { head -n 3 >/dev/null; sleep 1; }", false);
         },
         128 + SIGPIPE,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "");
             the_track_at(run.path);
         }},
        {"standard output read for two lines, SIGPIPE ignored",
         [](Trial& run) { standard_output_through(run, "two.wav", "| head -n 2 >/dev/null", true); }, 1,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "error: standard output: Broken pipe\n");
             the_track_at(run.path);
         }},
        {"standard output read for one byte, SIGPIPE ignored",
         [](Trial& run) { standard_output_through(run, "one.wav", "| head -c 1 >/dev/null", true); }, 1,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.err, "error: standard output: Broken pipe\n");
             the_track_at(run.path);
         }},

        // Every kind of terminating signal on a terminal: the modes come back,
        // the status line goes, and the signal itself ends the program.
        {"Ctrl+backslash (a signal that dumps core)", [](Trial& run) { on_terminal(run, "\x1c", 0); }, 128 + SIGQUIT,
         [](const Trial&, const Outcome& r) { killed_on_a_terminal(SIGQUIT, r); }},
        {"SIGUSR1 (another signal that terminates)", [](Trial& run) { on_terminal(run, "", SIGUSR1); }, 128 + SIGUSR1,
         [](const Trial&, const Outcome& r) { killed_on_a_terminal(SIGUSR1, r); }},
        {"SIGPIPE on a terminal", [](Trial& run) { on_terminal(run, "", SIGPIPE); }, 128 + SIGPIPE,
         [](const Trial&, const Outcome& r) { killed_on_a_terminal(SIGPIPE, r); }},
        {"a real-time signal", [](Trial& run) { on_terminal(run, "", SIGRTMIN + 2); }, 128 + SIGRTMIN + 2,
         [](const Trial&, const Outcome& r) { killed_on_a_terminal(SIGRTMIN + 2, r); }},
        {"SIGABRT (the signal of a fault in the program)", [](Trial& run) { on_terminal(run, "", SIGABRT); },
         128 + SIGABRT, [](const Trial&, const Outcome& r) { killed_on_a_terminal(SIGABRT, r); }},

        // What the terminal shows.
        {"TERM=dumb",
         [](Trial& run) {
             on_terminal(run, "\x1b", 0);
             run.o.env.push_back("TERM=dumb");
         },
         0,
         [](const Trial&, const Outcome& r) {
             EXPECT_TRUE(r.modes_restored);
             no_escape_sequences_after_playing(r);
         }},
        {"no TERM on a terminal",
         [](Trial& run) {
             on_terminal(run, "\x1b", 0);
             run.o.env.push_back("TERM");
         },
         0,
         [](const Trial&, const Outcome& r) {
             EXPECT_TRUE(r.modes_restored);
             no_escape_sequences_after_playing(r);
         }},
        {"control characters in the path, on a terminal",
         [](Trial& run) {
             on_terminal(run, "\x1b", 0);
             with_path(run, "out/red\x1b[31m\x1b]0;title\x07.wav");
         },
         0,
         [](const Trial& run, const Outcome& r) {
             EXPECT_NE(r.out.find("Writing out/red\\033[31m\\033]0;title\\007.wav... done"), std::string::npos) << r.out;
             EXPECT_EQ(r.out.find("\x1b[31m"), std::string::npos) << "the name drove the terminal";
             the_track_at(run.work.file(run.path));
         }},
        {"control characters in the path, through a pipe",
         [](Trial& run) { with_path(run, "out/red\x1b[31m.wav"); }, 0,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.out, success_stdout(run.path)) << "not printed as given";
             the_track_at(run.work.file(run.path));
         }},

        // Keys.
        {"ESC behind a paste and a thousand arrow keys",
         [](Trial& run) {
             with_path(run, "out/keys.wav");
             run.o.input = "";
             run.o.after_playing_ms = 0;
             std::string keys(500, 'x');
             for (int k = 0; k < 1000; ++k) keys += "\x1b[A";
             run.o.late_input = keys + "\x1b";
         },
         0,
         [](const Trial&, const Outcome& r) {
             EXPECT_GE(r.ms_after_action, 0);
             EXPECT_LT(r.ms_after_action, 1000) << "one poll for each key before the ESC";
         }},

        // The command line.
        {"--help", [](Trial& run) { run.o.args = {"--help"}; }, 0, help_printed},
        {"-h", [](Trial& run) { run.o.args = {"-h", "out.wav"}; }, 0, help_printed},
        {"--version", [](Trial& run) { run.o.args = {"--version"}; }, 0, version_printed},
        {"-V", [](Trial& run) { run.o.args = {"-V"}; }, 0, version_printed},
        {"-- before a path that starts with -",
         [](Trial& run) {
             run.o.args = {"--", "-odd.wav"};
             run.path = "-odd.wav";
         },
         0,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.out, success_stdout("-odd.wav"));
             the_track_at(run.work.file("-odd.wav"));
         }},
        {"an unknown option", [](Trial& run) { run.o.args = {"-x", "out.wav"}; }, 2,
         [](const Trial& run, const Outcome& r) { usage_error(run, r, "unknown option -x"); }},
        {"- as the path", [](Trial& run) { run.o.args = {"-"}; }, 2,
         [](const Trial& run, const Outcome& r) { usage_error(run, r, "- (standard output)"); }},
        {"options after the path are ignored",
         [](Trial& run) { run.o.args = {"out/first.wav", "--help", "-x"}; }, 0,
         [](const Trial& run, const Outcome& r) {
             EXPECT_EQ(r.out, success_stdout("out/first.wav"));
             EXPECT_EQ(names_in(run.out_dir), Names{"first.wav"});
         }},

        // Two programs on one path.
        {"two programs writing one path at once",
         [](Trial& run) { run.instead = two_programs_on_one_path; }, 0, run_only},
        {"a program playing the path while another writes it",
         [](Trial& run) { run.instead = a_playing_program_is_not_disturbed; }, 0, run_only},
    };
    for (Case& c : signal_cases()) all.push_back(std::move(c));
    for (const FileSystemKind& fs : FILE_SYSTEMS) {
        all.push_back({"every terminating signal on " + fs.name,
                       [fs = fs.fs](Trial& run) {
                           run.instead = [fs](const Trial& t) { every_terminating_signal(t, fs); };
                       },
                       0, run_only});
        // Nothing in the way: the track, and nothing beside it; an old
        // file's mode kept, a new one's from the umask (FAT keeps none).
        for (const NameKind& name : NAMES) {
            all.push_back({"the track on " + fs.name + " at " + name.name,
                           [fs = fs.fs, name](Trial& run) {
                               run.skip = on_file_system(run, fs);
                               if (!run.skip.empty()) return;
                               with_path(run, name.old ? old_file_at(run, "old.wav") : run.out_dir + "/new.wav");
                               if (name.old) chmod(run.path.c_str(), 0640);
                           },
                           0,
                           [name, fs = fs.fs](const Trial& run, const Outcome& r) {
                               EXPECT_EQ(r.out, success_stdout(run.path));
                               EXPECT_EQ(r.err, "");
                               the_track_at(run.path);
                               EXPECT_EQ(names_in(run.out_dir), Names{name.old ? "old.wav" : "new.wav"});
                               struct stat st {};
                               const mode_t mask = umask(0);
                               umask(mask);
                               if (fs != FileSystem::vfat && stat(run.path.c_str(), &st) == 0) {
                                   EXPECT_EQ(st.st_mode & 07777, name.old ? 0640u : 0666u & ~mask);
                               }
                           }});
        }
    }
    return all;
}

class AdversarialUses : public ::testing::TestWithParam<Case> {};

}  // namespace

// One test a row, so that CTest runs the rows side by side.
INSTANTIATE_TEST_SUITE_P(AdversarialUse, AdversarialUses, ::testing::ValuesIn(cases()), row_name<Case>);

TEST_P(AdversarialUses, EachEndsAsDocumented) {
    const Case& c = GetParam();
    TempDir work;
    ASSERT_EQ(mkdir(work.file("out").c_str(), 0755), 0);
    Trial run(work);
    run.o.cwd = work.path();
    run.o.input = "\x1b";
    run.o.env = silent_sound(work);
    c.setup(run);
    struct Cleanup {
        const Trial& trial;
        ~Cleanup() {
            if (trial.cleanup) trial.cleanup();
        }
    } cleanup{run};
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    if (run.instead) {
        run.instead(run);
        return;
    }
    const Outcome r = run.where == Where::pipe ? in_a_pipe(run) : on_a_terminal(run);
    EXPECT_EQ(r.status, c.status) << r.err;
    c.check(run, r);
}
