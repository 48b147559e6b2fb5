// The Windows program, run under wine as a user runs it: in a pipe, and on a
// console (wine makes one of a pseudo-terminal).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "wav_writer.h"
#include "pinned_track.h"
#include "program_fixture.h"
#include "sha256.h"
#include "render.h"

namespace {

// scripts/wine.sh: it runs a program in a wine prefix, made on first use.
const std::string WINE = TALLOWMERRIN_WINE_SCRIPT;
constexpr int START_TIMEOUT_MS = 120000;  // wine's start and the render

// wine hands the low byte of a Windows exit code to its parent: 0x3A of
// STATUS_CONTROL_C_EXIT, 0xC000013A.
constexpr int CONTROL_C_EXIT_LOW_BYTE = 0x3A;

// Audio drivers off: wine then has no wave output device at all.
constexpr const char* NO_AUDIO_DRIVERS = "winealsa.drv=d;winepulse.drv=d;wineoss.drv=d";

// Standard output is in text mode on Windows: each line ends with CR LF.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// One wine prefix for the whole run, made once up front (it takes seconds)
// and shut down at the end.
class WinePrefix : public ::testing::Environment {
public:
    void SetUp() override {
        // A server that stays up (for a minute after the last program, should
        // this test be killed) keeps wine's own helper processes running
        // from one test to the next; each test's program would otherwise
        // start them with its pipes, which then stay open after it has ended.
        dir_ = std::make_unique<TempDir>();
        ProcessOptions o;
        o.args = {path(), "--start", "60"};
        o.timeout_ms = START_TIMEOUT_MS;
        const ProcessResult r = run_process(WINE, o);
        ASSERT_EQ(r.status, 0) << "could not set up a wine prefix: " << r.err;
    }
    void TearDown() override {
        ProcessOptions o;
        o.args = {path(), "--stop"};
        run_process(WINE, o);
        dir_.reset();
    }
    static std::string path() { return dir_->file("prefix"); }

private:
    static std::unique_ptr<TempDir> dir_;
};
std::unique_ptr<TempDir> WinePrefix::dir_;

const auto* const wine_prefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// wine's environment with ALSA's default device set to default_pcm;
// dll_overrides: more of WINEDLLOVERRIDES.
std::vector<std::string> wine_env(const TempDir& work, const std::string& default_pcm = "{ type null }",
                                  const std::string& dll_overrides = "") {
    std::vector<std::string> env = alsa_env(work, default_pcm);
    if (!dll_overrides.empty()) env.push_back("WINEDLLOVERRIDES=" + dll_overrides);
    return env;
}

// A run of the program in work, under wine's environment.
ProcessOptions in_work(const TempDir& work, const std::string& default_pcm = "{ type null }",
                       const std::string& dll_overrides = "") {
    ProcessOptions o;
    o.cwd = work.path();
    o.env = wine_env(work, default_pcm, dll_overrides);
    return o;
}

ProcessResult run_under_wine(ProcessOptions o) {
    o.args.insert(o.args.begin(), {WinePrefix::path(), EXE});
    o.timeout_ms = START_TIMEOUT_MS + 80000;
    return run_process(WINE, o);
}

std::string changelog_version() {
    std::smatch m;
    const std::string head = read_file(CHANGELOG_FILE);
    return std::regex_search(head, m, std::regex("^tallowmerrin \\(([^)]+)\\)")) ? m[1].str() : "(none)";
}

}  // namespace

TEST(WindowsProgram, WritesThePinnedTrackAndPrintsTheThreeLines) {
    TempDir work;
    ProcessOptions o = in_work(work);
    o.input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
    EXPECT_EQ(r.err, "");
    const std::string file = read_file(work.file("tallowmerrin.wav"));
    const std::string hash = sha256_hex(file);
    const std::string pinned = pinned_track_sha256();
    ASSERT_FALSE(pinned.empty()) << pinned_track_file() << " does not start with a SHA-256";
    if (hash == pinned) return;
    // Where it differs from this machine's render, to tell a math library
    // apart from a broken build.
    std::vector<float> track(TRACK_SAMPLES);
    render_track(StereoBuffer(track));
    ASSERT_TRUE(save_wav(work.file("here.wav").c_str(), track.data(), TRACK_FRAMES));
    const std::string here = read_file(work.file("here.wav"));
    std::size_t differing = 0;
    for (std::size_t k = 44; k + 1 < std::min(file.size(), here.size()); k += 2) {
        if (file.compare(k, 2, here, k, 2) != 0) ++differing;
    }
    ADD_FAILURE() << "the Windows program wrote " << hash << ", not the pinned track; " << file.size()
                  << " bytes against " << here.size() << " here, " << differing << " 16-bit samples differ";
}

TEST(WindowsProgram, EscThroughAPipeEndsTheWaitAtTheFirstPoll) {
    TempDir work;
    ProcessOptions o = in_work(work);
    o.after_playing_ms = 0;
    o.late_input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
    EXPECT_LT(r.ms_after_action, 1000);
}

TEST(WindowsProgram, OtherBytesThroughAPipeAreKeysThatDoNotEndIt) {
    // Twenty keys waiting from the start, all taken at the first poll; the
    // wait is still on when ESC comes 600 ms later, and ends then.
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.env = wine_env(work);
    o.input = std::string(10, 'x') + "\x1b[A" + std::string(9, ' ');
    o.after_playing_ms = 600;
    o.late_input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
    EXPECT_GE(r.ms_after_action, 0) << "ended before the ESC";
    EXPECT_LT(r.ms_after_action, 1000);
}

TEST(WindowsProgram, EscBehindAThousandKeysEndsTheWaitAtItsPoll) {
    TempDir work;
    ProcessOptions o = in_work(work);
    o.after_playing_ms = 0;
    std::string keys(500, 'x');
    for (int k = 0; k < 500; ++k) keys += "\x1b[A";
    o.late_input = keys + "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.ms_after_action, 1000) << "one poll for each key before the ESC";
}

// Now and then wine's own process, not the Windows program, dies of SIGSEGV
// as it turns a SIGINT into the console's Ctrl+C event (once in about 50
// runs here). Such a run says nothing of the program: it is run once more,
// and what wine printed is shown.
template <typename Run>
ProcessResult ended_by_ctrl_c(Run run) {
    ProcessResult r = run();
    if (r.killed_by == SIGSEGV) {
        std::printf("wine itself crashed on the Ctrl+C; once more. It printed: %s\n", r.err.c_str());
        r = run();
    }
    return r;
}

TEST(WindowsProgram, AtTheEndOfInputTheWaitGoesOnWithoutSpinning) {
    // Standard input has ended before playback starts; two seconds later the
    // wait is still on and has used little processor time. Ctrl+C ends it.
    struct Input {
        const char* name;
        const char* redirect;  // standard input for the program, in sh
    };
    const Input inputs[] = {
        {"a pipe whose writer has gone", "mkfifo keys && { : >keys & } && exec <keys"},
        {"an empty file", ": >keys && exec <keys"},
        {"the null device", "exec </dev/null"},
    };
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        TempDir work;
        ProcessOptions o = in_work(work);
        // exec keeps the process id, so that the signal and the processor
        // time are the program's.
        o.args = {"-c", std::string(in.redirect) + " && exec \"$0\" \"$1\" \"$2\"", WINE, WinePrefix::path(), EXE};
        o.timeout_ms = START_TIMEOUT_MS;
        o.after_playing_ms = 2000;
        o.signal_number = SIGINT;
        const ProcessResult r = ended_by_ctrl_c([&] { return run_process("/bin/sh", o); });
        EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
        EXPECT_EQ(r.status, CONTROL_C_EXIT_LOW_BYTE) << "not ended by the Ctrl+C";
        EXPECT_LT(r.wait_cpu_ms, 300);
    }
}

TEST(WindowsProgram, CtrlCStopsTheWaitWithTheControlCStatus) {
    TempDir work;
    ProcessOptions o = in_work(work);
    o.after_playing_ms = 500;
    o.signal_number = SIGINT;  // wine turns it into a console Ctrl+C event
    const ProcessResult r = ended_by_ctrl_c([&] { return run_under_wine(o); });
    EXPECT_EQ(r.status, CONTROL_C_EXIT_LOW_BYTE);
    EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.ms_after_action, 1000);
}

TEST(WindowsProgram, AMissingDirectoryIsAnOpenFailure) {
    TempDir work;
    ProcessOptions o = in_work(work);
    o.args = {"no-such-dir/out.wav"};
    o.input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, crlf(write_failure_stdout("no-such-dir/out.wav")));
    EXPECT_EQ(r.err.rfind("fopen: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
}

TEST(WindowsProgram, AnOldFileIsReplacedWholeAndNothingIsLeftBesideIt) {
    TempDir work;
    write_file(work.file("old.wav"), "the user's old file");
    ProcessOptions o;
    o.cwd = work.path();
    o.args = {"old.wav"};
    o.input = "\x1b";
    o.env = wine_env(work);
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(sha256_hex(read_file(work.file("old.wav"))), pinned_track_sha256());
    for (const auto& e : std::filesystem::directory_iterator(work.path())) {
        EXPECT_EQ(e.path().filename().string().find(".old.wav"), std::string::npos) << "left: " << e.path();
    }
}

TEST(WindowsProgram, AFileThatIsPlayingIsNotReplaced) {
    // PlaySoundW keeps the file it plays open without sharing its deletion,
    // so another program cannot rename over it: that one says so and ends
    // with status 1, and the first plays on.
    TempDir work;
    PtyProcess player(WINE, {WinePrefix::path(), EXE, "playing.wav"}, work.path(), wine_env(work));
    ASSERT_TRUE(player.wait_for("0:01 / 1:08 [", START_TIMEOUT_MS)) << player.output();
    ProcessOptions o;
    o.cwd = work.path();
    o.args = {"playing.wav"};
    o.input = "\x1b";
    o.env = wine_env(work);
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, crlf(write_failure_stdout("playing.wav")));
    EXPECT_EQ(r.err.rfind("rename: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(sha256_hex(read_file(work.file("playing.wav"))), pinned_track_sha256());
    for (const auto& e : std::filesystem::directory_iterator(work.path())) {
        EXPECT_EQ(e.path().filename().string().find(".playing.wav"), std::string::npos) << "left: " << e.path();
    }
    const std::size_t after = player.output().size();
    EXPECT_TRUE(player.wait_for("] playing", 3000, after)) << "the player stopped";
    player.type("\x03");
    EXPECT_EQ(player.wait_exit(3000), CONTROL_C_EXIT_LOW_BYTE);
}

TEST(WindowsProgram, NoFileToPlayBackIsRefusedAndTheCommandLineIsTheLinuxOne) {
    // NUL, the null device, is no file; -V, --help and a usage error are
    // as on Linux.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // exactly, or its start when out_is_prefix
        bool out_is_prefix;
        std::string err_start;
    };
    const Case cases[] = {
        {{"NUL"}, 1, write_failure_stdout("NUL"), false, "fopen: not a regular file"},
        {{"-V"}, 0, "tallowmerrin " + changelog_version() + "\r\ncompiler: GCC ", true, ""},
        {{"--help"}, 0, "usage: tallowmerrin [-h | -V] [--] [PATH]\r\n", true, ""},
        {{"-x"}, 2, "", false, "tallowmerrin: unknown option -x (usage: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        TempDir work;
        ProcessOptions o;
        o.cwd = work.path();
        o.args = c.args;
        o.input = "\x1b";
        o.env = wine_env(work);
        const ProcessResult r = run_under_wine(o);
        EXPECT_EQ(r.status, c.status);
        if (c.out_is_prefix) {
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
        } else {
            EXPECT_EQ(r.out, crlf(c.out));
        }
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        if (c.err_start.empty()) {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_FALSE(file_exists(work.file("tallowmerrin.wav")));
        // The Windows program is a shipped build: every x86-64 level it has
        // is proven.
        if (c.args[0] == "-V") {
            EXPECT_NE(r.out.find("\r\nproofs: x86_64-windows\r\nscalar float functions: proven\r\n"), std::string::npos)
                << r.out;
            for (const std::string level : {"generic", "sse2", "avx2", "avx512"}) {
                const std::string row = "\n" + level + std::string(9 - level.size(), ' ') + "yes    yes     ";
                EXPECT_NE(r.out.find(row), std::string::npos) << level << " is not built and proven: " << r.out;
            }
        }
    }
}

// Names that Windows treats its own way, one row each: a name in another
// script is written under that name; a device name, with any extension, case,
// spaces before the dot or dots at the end, and a stream of another file are
// refused before anything is written, in one line; a relative path of 259
// characters, which Windows takes, is taken although the temporary name is
// longer.
// The same behind \\?\ and \\.\ (the work directory's full path given, "@"
// in a row), where the rest is a name Windows takes; a name longer than the
// 255 characters the file system takes is refused before the render, as on
// Linux.
TEST(WindowsProgram, NamesAsWindowsTreatsThem) {
    const std::string long_directory(120, 'd');
    const std::string long_path = long_directory + "/" + std::string(259 - 125, 'n') + ".wav";
    ASSERT_EQ(long_path.size(), 259u);
    struct Case {
        std::string name;
        std::string err;   // empty: written and played
        std::string made;  // the file written, when it is not name
    };
    const std::string device = "fopen: not a regular file (a device name on Windows)\r\n";
    const std::string stream = "fopen: a colon in a file name names a stream of another file\r\n";
    const Case cases[] = {
        {"\\\\?\\@\\long.wav", "", "long.wav"},
        {"\\\\.\\@\\device-namespace.wav", "", "device-namespace.wav"},
        {"\\\\?\\@/forward.wav", "", "forward.wav"},
        {"\\\\?\\@\\" + long_directory + "\\in.wav", "", long_directory + "/in.wav"},
        {"\\\\?\\@\\x.wav:stream", stream, ""},
        {"\\\\.\\NUL", device, ""},
        {"\\\\?\\@\\CON", device, ""},
        {std::string(251, 'n') + ".wav", "", ""},
        {std::string(252, 'n') + ".wav", "fopen: File name too long\r\n", ""},
        {"\xE6\x9B\xB2.wav", "", ""},  // 曲.wav
        {"CON", device, ""},
        {"con.wav", device, ""},
        {"PRN.wav", device, ""},
        {"LPT1.txt", device, ""},
        {"com9.wav", device, ""},
        {"Aux.tar.gz", device, ""},
        {"nul .wav", device, ""},
        {"coM3.wav. .", device, ""},
        {"NUL", device, ""},
        {"x.wav:stream", stream, ""},
        {long_path, "", ""},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir work;
        // The work directory as wine names it: on drive Z:, which is /.
        std::string windows_work = "Z:" + work.path();
        std::replace(windows_work.begin(), windows_work.end(), '/', '\\');
        Case c = row;
        if (const std::size_t at = c.name.find('@'); at != std::string::npos) c.name.replace(at, 1, windows_work);
        if (c.made.empty()) c.made = c.name;
        ASSERT_TRUE(std::filesystem::create_directory(work.file(long_directory)));
        ProcessOptions o = in_work(work);
        o.args = {c.name};
        o.input = "\x1b";
        o.env.push_back("LANG=C.UTF-8");  // wine's names for the Unix side
        const ProcessResult r = run_under_wine(o);
        std::vector<std::string> made;
        // The files in work but ALSA's set-up, and whatever wine keeps in
        // hidden directories of HOME.
        for (auto e = std::filesystem::recursive_directory_iterator(work.path());
             e != std::filesystem::recursive_directory_iterator(); ++e) {
            const std::string name = e->path().filename().string();
            if (e->is_directory() && (name[0] == '.' || name == "alsa")) e.disable_recursion_pending();
            if (e->is_regular_file() && name != ".asoundrc") {
                made.push_back(e->path().lexically_relative(work.path()).string());
            }
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, crlf(success_stdout(c.name)));
            EXPECT_EQ(made, std::vector<std::string>{c.made});
            EXPECT_EQ(sha256_hex(read_file(work.file(c.made))), pinned_track_sha256());
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, crlf(write_failure_stdout(c.name)));
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(made, std::vector<std::string>{}) << "written although refused";
        }
    }
}

// Standard output closed, full, or read by nobody any more, beside the Linux
// program in the same shell, SIGPIPE ignored there (Windows has none): the
// same status and the same cause from both, each as soon as it shows.
TEST(WindowsProgram, StandardOutputFailsAsOnLinux) {
    struct Case {
        std::string name;
        std::string redirect;  // of the program's standard output, in sh
        int status;
        std::string err;  // Linux's; Windows ends its lines with CR LF
        std::string input;  // ESC where it plays; else none, and a wait that went on would outlast the limit
    };
    const Case cases[] = {
        {"closed", ">&-", 0, "", "\x1b"},
        {"full", ">/dev/full", 1, "error: standard output: No space left on device\n", ""},
        {"read for one byte", "| head -c 1 >/dev/null", 1, "error: standard output: Broken pipe\n", ""},
        {"read for two lines", "| head -n 2 >/dev/null", 1, "error: standard output: Broken pipe\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool windows : {false, true}) {
            SCOPED_TRACE(windows ? "Windows" : "Linux");
            TempDir work;
            ProcessOptions o = in_work(work);
            o.input = c.input;
            const std::string program = windows ? "\"$0\" \"$1\" \"$2\" out.wav" : "\"$3\" out.wav";
            o.args = {"-c", "trap '' PIPE; { " + program + "; echo $? >status; } " + c.redirect + "; exit $(cat status)",
                      WINE, WinePrefix::path(), EXE, LINUX_EXE};
            o.timeout_ms = 60000;  // less than the wait
            const ProcessResult r = run_process("/bin/sh", o);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.err, windows ? crlf(c.err) : c.err);
            EXPECT_EQ(sha256_hex(read_file(work.file("out.wav"))), pinned_track_sha256());
        }
    }
}

TEST(WindowsProgram, WithoutAnAudioDeviceItWarnsAndStillWaits) {
    TempDir work;
    ProcessOptions o = in_work(work, "{ type null }", NO_AUDIO_DRIVERS);
    o.after_playing_ms = 500;
    o.late_input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, crlf(success_stdout("tallowmerrin.wav")));
    EXPECT_EQ(r.err, crlf("warning: no sound: no audio output device\n"));
    EXPECT_LT(r.ms_after_action, 1000) << "ESC still ends the wait";
}

TEST(WindowsProgram, PlaySoundDeliversTheFileSamplesToTheDevice) {
    // wine's ALSA driver into ALSA's file plugin over its null device.
    TempDir work;
    const std::string capture = work.file("capture.raw");
    ProcessOptions o = in_work(work, capturing_pcm(capture));
    o.after_playing_ms = 3000;
    o.late_input = "\x1b";
    const ProcessResult r = run_under_wine(o);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string wav = read_file(work.file("tallowmerrin.wav"));
    const std::string played = played_frames(capture);

    // wine's mixer sends the device a period of silence where its feed was
    // late (an underrun, on a busy machine) and, at times, in place of the
    // last period at the stop. So the device gets the file's frames, each
    // one exactly, none left out, in order, with runs of silent frames
    // between them; anything else is a fault.
    const std::string silent_frame(4, '\0');
    std::size_t file_at = 44;
    std::size_t inserted_frames = 0;
    std::string silences;  // where each run starts, in frames played
    bool in_silence = false;
    for (std::size_t k = 0; k < played.size(); k += 4) {
        if (file_at + 4 <= wav.size() && played.compare(k, 4, wav, file_at, 4) == 0) {
            file_at += 4;
            in_silence = false;
        } else if (played.compare(k, 4, silent_frame) == 0) {
            ++inserted_frames;
            if (!in_silence) silences += " " + std::to_string(k / 4);
            in_silence = true;
        } else {
            ADD_FAILURE() << "frame " << k / 4 << " played is neither the file's frame " << (file_at - 44) / 4
                          << " nor silence";
            return;
        }
    }
    EXPECT_GE(file_at - 44, 44100u * 4u) << "less than a second of the file was played";
    std::printf("played %zu of the file's frames exactly, and %zu silent ones from wine's mixer, of %zu frames (runs at:%s)\n",
                (file_at - 44) / 4, inserted_frames, played.size() / 4, silences.c_str());
}

TEST(WindowsConsole, KeysAndCtrlCTypedOnTheConsole) {
    // A letter and an arrow key (0xE0 'H' to _getch) are read without echo and
    // do not end the wait; Ctrl+C does, as a console control event, and the
    // status line is erased. (wine's console on a terminal hands ESC over
    // without its character code, so _getch never sees it there; the pipe tests
    // cover ESC.)
    TempDir work;
    PtyProcess p(WINE, {WinePrefix::path(), EXE}, work.path(), wine_env(work));
    // wine's console redraws its screen a character at a time, so the
    // status line is what shows that the wait has begun.
    // wine's console turns the terminal's echo off at its first read, the
    // wait's first poll: a status line a second on is after that.
    ASSERT_TRUE(p.wait_for("/ 1:08 [", START_TIMEOUT_MS)) << p.output();
    ASSERT_TRUE(p.wait_for("0:01 / 1:08 [", 5000)) << p.output();
    p.type("Q");  // in none of the program's own text
    p.type("\x1b[A");
    EXPECT_EQ(p.wait_exit(800), -1) << "ended by an arrow key or a letter";
    EXPECT_EQ(p.output().find('Q'), std::string::npos) << "the keys were echoed, not read";
    p.type("\x03");
    EXPECT_EQ(p.wait_exit(3000), CONTROL_C_EXIT_LOW_BYTE);
    // After the last status line drawn, the console clears that line again.
    const std::string& out = p.output();
    const std::size_t last = out.rfind("] playing");
    ASSERT_NE(last, std::string::npos);
    const std::string after = out.substr(last + std::string("] playing").size());
    EXPECT_EQ(after.rfind("\x1b[K", 0), 0u) << "the status line's own end";
    EXPECT_NE(after.find("\x1b[K", 3), std::string::npos) << "no erase after the last status line";
}
