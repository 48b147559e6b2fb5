// The program and its player against a real PipeWire with a null sink, set up
// by scripts/check-sound-server.sh: TALLOWMERRIN_SERVER_PID is the server's
// process (unset when no server runs), TALLOWMERRIN_SINK the sink's name, and
// ALSA's default device goes to PipeWire.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "posix/system_sound.h"
#include "wav_writer.h"
#include "program_fixture.h"
#include "sink_capture.h"

namespace {

constexpr int START_TIMEOUT_MS = 60000;  // the render, slower on a small machine

pid_t server_pid() {
    const char* pid = std::getenv("TALLOWMERRIN_SERVER_PID");
    return pid == nullptr ? -1 : static_cast<pid_t>(std::atol(pid));
}

std::string sink_name() {
    const char* name = std::getenv("TALLOWMERRIN_SINK");
    return name == nullptr ? "" : name;
}

// Resumes a frozen server however the test ends.
struct ThawServer {
    ~ThawServer() { kill(server_pid(), SIGCONT); }
};

std::int64_t ns_of(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::vector<std::int16_t> wav_samples(const std::string& path) {
    const std::string bytes = read_file(path);
    std::vector<std::int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

// The indices of the first and the last frame that is not silent; -1 when
// all are.
std::pair<long, long> sounding_frames(const std::vector<std::int16_t>& samples) {
    long first = -1, last = -1;
    for (std::size_t f = 0; f < samples.size() / 2; ++f) {
        if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) {
            if (first < 0) first = static_cast<long>(f);
            last = static_cast<long>(f);
        }
    }
    return {first, last};
}

// The CLOCK_MONOTONIC time at which the sink finished playing frame f.
std::int64_t frame_end_ns(const std::vector<SinkCapture::Cycle>& cycles, long f) {
    for (const SinkCapture::Cycle& c : cycles) {
        const auto index = static_cast<std::size_t>(f);
        if (index >= c.first_frame && index < c.first_frame + c.frame_count) {
            const auto frames_in = static_cast<std::int64_t>(index - c.first_frame + 1);
            return c.start_ns + frames_in * 1000000000 / SinkCapture::FRAME_RATE;
        }
    }
    return -1;
}

// The frames of the cycles that the capture missed between cycle k - 1 and k:
// the graph clock moved on by more than one cycle. When the quantum changes
// (a stream joins or leaves) the clock may jump too; that is no miss.
long frames_missed_before(const std::vector<SinkCapture::Cycle>& cycles, std::size_t k) {
    const SinkCapture::Cycle& before = cycles[k - 1];
    if (cycles[k].frame_count != before.frame_count) return 0;
    const auto moved = static_cast<long>(cycles[k].position - before.position);
    return std::max(0L, moved - static_cast<long>(before.frame_count));
}

// What was heard from the first sounding frame to the last must be the
// file's frames from its first sounding frame on: the same samples, in order,
// with no gap. A graph cycle that the capture missed (the graph clock's frame
// count jumps) skips the frames played meanwhile; those are counted, not
// compared. Such a miss means that the graph itself was late, and the cycles
// around it may be silent for the capture: the run then says nothing.
struct Comparison {
    long compared = 0;
    long missed = 0;  // frames of cycles the capture missed
    long mismatches = 0;
    long first_mismatch = -1;
};

Comparison compare_heard(SinkCapture& capture, const std::vector<std::int16_t>& file) {
    Comparison r;
    const std::vector<std::int16_t> heard = capture.samples();
    const std::vector<SinkCapture::Cycle> cycles = capture.cycles();
    const auto [first, last] = sounding_frames(heard);
    if (first < 0) return r;
    std::size_t k = 0;
    while (k < cycles.size() && static_cast<long>(cycles[k].first_frame + cycles[k].frame_count) <= first) ++k;
    long file_frame = sounding_frames(file).first - (first - static_cast<long>(cycles[k].first_frame));
    const long file_frames = static_cast<long>(file.size() / 2);
    long& compared = r.compared;
    long& missed = r.missed;
    long& mismatches = r.mismatches;
    long& first_mismatch = r.first_mismatch;
    for (; k < cycles.size() && static_cast<long>(cycles[k].first_frame) <= last; ++k) {
        const SinkCapture::Cycle& c = cycles[k];
        if (compared > 0) {
            const long lost = frames_missed_before(cycles, k);
            missed += lost;
            file_frame += lost;
        }
        for (std::size_t j = 0; j < c.frame_count && static_cast<long>(c.first_frame + j) <= last; ++j, ++file_frame) {
            const std::size_t h = 2 * (c.first_frame + j);
            const bool in_file = file_frame >= 0 && file_frame < file_frames;
            const std::size_t f = in_file ? static_cast<std::size_t>(2 * file_frame) : 0;
            const std::int16_t left = in_file ? file[f] : 0, right = in_file ? file[f + 1] : 0;
            const bool same = heard[h] == left && heard[h + 1] == right;
            if (!same && first_mismatch < 0) first_mismatch = compared;
            mismatches += same ? 0 : 1;
            ++compared;
        }
    }
    std::printf("compared %ld frames at the sink, %ld differ; the capture missed %ld\n", compared, mismatches, missed);
    // To look into a failure: the samples heard, raw, and the cycles as text.
    if (const char* keep = std::getenv("TALLOWMERRIN_KEEP_CAPTURE")) {
        write_file(keep, std::string(reinterpret_cast<const char*>(heard.data()), heard.size() * 2));
        std::string text;
        for (const SinkCapture::Cycle& c : cycles) {
            text += std::to_string(c.start_ns) + " " + std::to_string(c.position) + " ";
            text += std::to_string(c.first_frame) + " " + std::to_string(c.frame_count) + "\n";
        }
        write_file(std::string(keep) + ".cycles", text);
    }
    return r;
}

// The program's 10 ms period asks the graph for 256-frame cycles (5.8 ms). On
// a virtual machine whose host steals a few milliseconds at a time, the graph
// then skips cycles, or runs them without the player's frames, in nearly every
// run. The samples' exactness is judged over 1024-frame cycles instead, set
// for this process and the program it starts; the ESC test keeps the
// program's own cycles.
class LongerGraphCycles {
public:
    LongerGraphCycles() { setenv("PIPEWIRE_QUANTUM", "1024/44100", 1); }
    ~LongerGraphCycles() { unsetenv("PIPEWIRE_QUANTUM"); }
    LongerGraphCycles(const LongerGraphCycles&) = delete;
    LongerGraphCycles& operator=(const LongerGraphCycles&) = delete;
};

// Runs play() up to three times, until one run delivered at least min_frames
// exactly as written. A run in which the graph missed cycles proves nothing,
// and neither does one late cycle on a busy machine (a quantum of silence
// where the client's feed came late, the rest shifted after it): a fault in
// the samples themselves shows in every run.
template <typename Play>
void expect_heard_as_written(Play play, long min_frames) {
    const LongerGraphCycles longer_cycles;
    std::string last_mismatch;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<std::int16_t> file;
        SinkCapture capture(sink_name());
        ASSERT_TRUE(capture.wait_streaming(5000));
        play(&file);
        if (::testing::Test::HasFatalFailure()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last cycles
        const Comparison r = compare_heard(capture, file);
        if (r.missed > 0) continue;
        if (r.mismatches != 0) {
            last_mismatch = std::to_string(r.mismatches) + " of " + std::to_string(r.compared) +
                            " frames differ, the first at frame " + std::to_string(r.first_mismatch);
            continue;
        }
        EXPECT_GE(r.compared, min_frames);
        return;
    }
    if (!last_mismatch.empty()) {
        ADD_FAILURE() << "no run delivered the file exactly; in the last clean capture " << last_mismatch;
    } else {
        ADD_FAILURE() << "the graph missed cycles in every run: the machine is too busy to judge";
    }
}

// Does what ends the program and expects it gone with status within 0.5 s,
// whatever the server is doing; prints how long it took.
template <typename End>
void expect_ends_soon_after(const char* what, End end, PtyProcess& p, int status) {
    const auto sent = std::chrono::steady_clock::now();
    end();
    EXPECT_EQ(p.wait_exit(2000), status);
    const auto took = std::chrono::steady_clock::now() - sent;
    std::printf("ended %lld ms after %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), what);
    EXPECT_LT(took, std::chrono::milliseconds(500));
}

// Which handled signals each thread other than the main one blocks.
std::vector<std::string> threads_taking_signals(pid_t pid, int* thread_count) {
    std::vector<std::string> offenders;
    *thread_count = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {"cannot read " + dir};
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        ++*thread_count;
        if (std::atol(e->d_name) == pid) continue;
        const std::string status = read_file(dir + "/" + e->d_name + "/status");
        const std::size_t at = status.find("SigBlk:\t");
        if (at == std::string::npos) continue;
        const unsigned long long blocked = std::stoull(status.substr(at + 8, 16), nullptr, 16);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGTTOU, SIGTTIN}) {
            if ((blocked & (1ull << (sig - 1))) == 0) {
                std::string name = read_file(dir + "/" + e->d_name + "/comm");
                if (!name.empty() && name.back() == '\n') name.pop_back();
                offenders.push_back("thread " + name + " takes " + strsignal(sig));
            }
        }
    }
    closedir(d);
    return offenders;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SoundServer, PlaysTheFileExactlyAndKeepsSignalsOnTheMainThread) {
    ASSERT_GT(server_pid(), 0);
    expect_heard_as_written(
        [](std::vector<std::int16_t>* file) {
            TempDir work;
            PtyProcess p(EXE, {}, work.path(), {});
            ASSERT_TRUE(p.wait_for("] playing", START_TIMEOUT_MS)) << p.output();
            std::this_thread::sleep_for(std::chrono::seconds(1));
            int thread_count = 0;
            const std::vector<std::string> offenders = threads_taking_signals(p.program_pid(), &thread_count);
            EXPECT_GE(thread_count, 3) << "the sound library's threads were expected";
            for (const std::string& o : offenders) ADD_FAILURE() << o;
            std::this_thread::sleep_for(std::chrono::seconds(2));
            p.type("\x1b");
            EXPECT_EQ(p.wait_exit(5000), 0);
            EXPECT_EQ(p.output().find("warning"), std::string::npos) << p.output();
            *file = wav_samples(work.file("tallowmerrin.wav"));
        },
        2 * 44100);
}

TEST(SoundServer, EscSilencesTheSinkQuickly) {
    ASSERT_GT(server_pid(), 0);
    std::vector<double> ms;
    int skipped = 0;
    for (int run = 0; ms.size() < 5 && run < 10; ++run) {
        TempDir work;
        SinkCapture capture(sink_name());
        ASSERT_TRUE(capture.wait_streaming(5000));
        // Typed at a terminal, where a lone ESC waits out the escape-sequence
        // grace; at a different point of the 30 ms poll each time.
        PtyProcess p(EXE, {}, work.path(), {});
        ASSERT_TRUE(p.wait_for("] playing", START_TIMEOUT_MS)) << p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000 + 7 * run));
        const auto esc = std::chrono::steady_clock::now();
        p.type("\x1b");
        ASSERT_EQ(p.wait_exit(5000), 0);
        ASSERT_EQ(p.output().find("warning"), std::string::npos) << p.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::vector<std::int16_t> heard = capture.samples();
        const std::vector<SinkCapture::Cycle> cycles = capture.cycles();
        const long last = sounding_frames(heard).second;
        ASSERT_GE(last, 0);
        // A cycle the capture missed between the ESC and the silence may
        // have held the last sound: such a run says nothing.
        const std::int64_t silent_at = frame_end_ns(cycles, last);
        bool missed = false;
        for (std::size_t k = 1; k < cycles.size(); ++k) {
            const bool around = cycles[k].start_ns > ns_of(esc) && cycles[k - 1].start_ns <= silent_at;
            missed = missed || (around && frames_missed_before(cycles, k) > 0);
        }
        if (missed) {
            ++skipped;
            continue;
        }
        ms.push_back(static_cast<double>(silent_at - ns_of(esc)) / 1e6);
    }
    ASSERT_EQ(ms.size(), 5u) << "the capture missed cycles in " << skipped << " runs: the machine is too busy to judge";
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf("ESC to silence at the sink, ms:");
    for (double m : ms) std::printf(" %.1f", m);
    std::printf("; median %.1f, worst %.1f (%d runs skipped)\n", sorted[2], sorted[4], skipped);
    EXPECT_LE(sorted[2], 60.0);
    EXPECT_LE(sorted[4], 80.0);
    EXPECT_GT(sorted[0], 0.0) << "silence before the ESC: the clocks disagree";
}

namespace {

// The program on a pseudo-terminal, the terminal's modes before it started,
// and the server thawed again at the end, whatever happens.
struct OnATerminal {
    ThawServer thaw;
    TempDir work;
    PtyProcess p{EXE, {}, work.path(), {}};
    const termios before = p.modes();
};

// Waits until the program plays, lets it play a second, then freezes the
// server, as a desktop's hung sound daemon would be.
::testing::AssertionResult frozen_while_playing(PtyProcess& p) {
    if (!p.wait_for("] playing", START_TIMEOUT_MS)) return ::testing::AssertionFailure() << "no status line: " << p.output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (kill(server_pid(), SIGSTOP) != 0) return ::testing::AssertionFailure() << "could not stop the server";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(SoundServer, FrozenServerEscEndsTheProgram) {
    ASSERT_GT(server_pid(), 0);
    OnATerminal run;
    ASSERT_TRUE(frozen_while_playing(run.p));
    PtyProcess& p = run.p;
    // The device takes nothing now; after about 2 s it counts as lost.
    EXPECT_TRUE(p.wait_for("warning: sound lost: ", 4000)) << p.output();
    EXPECT_TRUE(p.wait_for("] no sound", 2000)) << p.output();
    expect_ends_soon_after("the ESC", [&] { p.type("\x1b"); }, p, 0);
    const termios after = p.modes();
    EXPECT_EQ(after.c_lflag, run.before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, run.before.c_cc, sizeof after.c_cc), 0);
}

TEST(SoundServer, FrozenServerSigtermEndsTheProgram) {
    ASSERT_GT(server_pid(), 0);
    OnATerminal run;
    ASSERT_TRUE(frozen_while_playing(run.p));
    PtyProcess& p = run.p;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the device's buffer is full by then
    expect_ends_soon_after("the signal", [&] { p.signal(SIGTERM); }, p, 143);
    EXPECT_EQ(p.killed_by(), SIGTERM);
    EXPECT_EQ(p.modes().c_lflag, run.before.c_lflag);
}

TEST(SoundServer, ServerFrozenBeforeTheStartEndsInNoSound) {
    ASSERT_GT(server_pid(), 0);
    ThawServer thaw;
    ASSERT_EQ(kill(server_pid(), SIGSTOP), 0);
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), {});
    const termios before = p.modes();
    ASSERT_TRUE(p.wait_for("Playing... press ESC to stop.", START_TIMEOUT_MS)) << p.output();
    // Whether the device does not answer (no sound) or takes nothing (lost)
    // depends on how far its plugin gets without the server.
    ASSERT_TRUE(p.wait_for("] no sound", 6000)) << p.output();
    const std::string& out = p.output();
    const bool no_sound = out.find("warning: no sound: sound device \"default\" did not answer") != std::string::npos;
    const bool lost = out.find("warning: sound lost: the sound device took nothing for 2 s") != std::string::npos;
    EXPECT_TRUE(no_sound != lost) << p.output();
    expect_ends_soon_after("the ESC", [&] { p.type("\x1b"); }, p, 0);
    EXPECT_EQ(p.modes().c_lflag, before.c_lflag);
}

TEST(SoundServer, KilledServerIsReportedOnceAndCostsNothing) {
    ASSERT_GT(server_pid(), 0);
    TempDir work;
    PtyProcess p(EXE, {}, work.path(), {});
    ASSERT_TRUE(p.wait_for("] playing", START_TIMEOUT_MS)) << p.output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(kill(server_pid(), SIGKILL), 0);
    ASSERT_TRUE(p.wait_for("warning: sound lost: ", 4000)) << p.output();
    const int cpu_before = cpu_ms(p.program_pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int cpu_used = cpu_ms(p.program_pid()) - cpu_before;
    std::printf("processor time in the 3 s after the loss: %d ms\n", cpu_used);
    EXPECT_LT(cpu_used, 150) << "more than 5% of a core";
    EXPECT_TRUE(p.wait_for("] no sound", 1000)) << p.output();
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(2000), 0);
    EXPECT_EQ(count_of(p.output(), "warning: sound lost: "), 1u) << p.output();
    // The warning starts on a line of its own, not after the status line.
    EXPECT_NE(p.output().find("\r\x1b[Kwarning: sound lost: "), std::string::npos) << p.output();
}

TEST(SoundServer, NoServerMeansNoSound) {
    ASSERT_EQ(server_pid(), -1) << "run with no server";
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.input = "\x1b";
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success_stdout("tallowmerrin.wav"));
    EXPECT_EQ(r.err.rfind("warning: no sound: ", 0), 0u) << r.err;
    EXPECT_EQ(count_of(r.err, "\n"), 1u) << r.err;
}

TEST(SoundServer, TheEndOfTheFilePlaysOutAndEndsTheStream) {
    ASSERT_GT(server_pid(), 0);
    TempDir work;
    // 1.5 s of a 441 Hz tone that never passes through zero on both
    // channels at once.
    constexpr int FRAMES = 66150;
    std::vector<float> tone(2 * FRAMES);
    for (int f = 0; f < FRAMES; ++f) {
        const float phase = static_cast<float>(f % 100) / 100.0f;
        tone[static_cast<std::size_t>(2 * f)] = 0.25f + 0.5f * phase;
        tone[static_cast<std::size_t>(2 * f + 1)] = -0.25f - 0.5f * phase;
    }
    const std::string path = work.file("tone.wav");
    ASSERT_TRUE(save_wav(path.c_str(), tone.data(), FRAMES));
    expect_heard_as_written(  // every frame, the last ones too
        [&](std::vector<std::int16_t>* file) {
            WavPlayer player;
            std::string reason;
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(player.start(path.c_str(), -1, &reason)) << reason;
            while (player.playing() && std::chrono::steady_clock::now() - started < std::chrono::seconds(10)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const double played_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            std::printf("a 1500 ms file played out in %.0f ms\n", played_ms);
            EXPECT_GE(played_ms, 1500.0);
            EXPECT_LT(played_ms, 1900.0) << "the end of the stream was not seen";
            EXPECT_EQ(player.take_loss(), "");
            player.stop();
            EXPECT_FALSE(player.thread_left_behind());
            *file = wav_samples(path);
        },
        FRAMES);
}
