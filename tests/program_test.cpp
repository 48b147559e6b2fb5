#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "little_endian.h"
#include "wav_writer.h"
#include "pinned_track.h"
#include "program_fixture.h"
#include "render.h"
#include "sha256.h"

// Whether this build, and so the program it tests, runs under a sanitizer:
// the build's TALLOWMERRIN_SANITIZE option, or the compiler's own marks of
// sanitizer flags passed by hand.
#if defined(TALLOWMERRIN_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_A_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define UNDER_A_SANITIZER 1
#endif
#endif

namespace {

std::uint32_t u32(const std::string& b, std::size_t at) {
    return read_le32(reinterpret_cast<const unsigned char*>(b.data() + at));
}

constexpr int START_TIMEOUT_MS = 60000;  // the render, slower under sanitizers

// The program on a terminal, its device ALSA's file plugin into a FIFO that
// the test reads, and its file's sync held until the test releases it
// (tests/slow_write.cpp): the file cannot be in place before then.
struct HeldWrite {
    HeldWrite() {
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        device = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(device, 0);
        std::filesystem::create_directory(work.file("out"));
        env = alsa_env(work, capturing_pcm(fifo));
        env.push_back(std::string("LD_PRELOAD=") + SLOW_WRITE_LIBRARY);
        env.push_back("SLOW_WRITE_US=0");
        env.push_back("SLOW_WRITE_HOLD_SYNC=" + release);
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    }
    ~HeldWrite() { close(device); }

    // Whether process pid holds the FIFO open, within timeout_ms.
    bool holds_the_device(pid_t pid, int timeout_ms) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        do {
            std::error_code error;
            for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
                std::error_code ignored;
                if (std::filesystem::read_symlink(e.path(), ignored) == fifo) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Reads the device for ms, or until it has bytes or all its writers are
    // gone (*ended then set).
    std::string read_device(int ms, std::size_t bytes, bool* ended = nullptr) const {
        return read_for(device, ms, bytes, ended);
    }

    TempDir work;
    const std::string fifo = work.file("device.fifo");
    const std::string release = work.file("release");
    const std::string path = work.file("out/x.wav");
    std::vector<std::string> env;
    int device = -1;
};

}  // namespace

TEST(Program, RendersWritesAndPlaysTheTrack) {
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.input = "\x1b";
    o.env = silent_sound(work);
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success_stdout("tallowmerrin.wav"));
    EXPECT_EQ(r.err, "");

    const std::string file = read_file(work.file("tallowmerrin.wav"));
    ASSERT_EQ(file.size(), 12096044u);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(file, 4), 12096036u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(file, 16), 16u);
    EXPECT_EQ(u32(file, 20), 1u | 2u << 16);  // PCM, two channels
    EXPECT_EQ(u32(file, 24), 44100u);
    EXPECT_EQ(u32(file, 28), 176400u);
    EXPECT_EQ(u32(file, 32), 4u | 16u << 16);  // 4 bytes a frame, 16 bits a sample
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(u32(file, 40), 12096000u);

    // The same bytes as a render through the library.
    std::vector<float> track(TRACK_SAMPLES);
    render_track(StereoBuffer(track));
    ASSERT_TRUE(save_wav(work.file("library.wav").c_str(), track.data(), TRACK_FRAMES));
    EXPECT_TRUE(read_file(work.file("library.wav")) == file);
}

TEST(Program, OnlyTheFirstArgumentIsThePath) {
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.args = {"first.wav", "second.wav", "third"};
    o.input = "\x1b";
    o.env = silent_sound(work);
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success_stdout("first.wav"));
    EXPECT_EQ(read_file(work.file("first.wav")).size(), 12096044u);
    EXPECT_FALSE(file_exists(work.file("second.wav")));
    EXPECT_FALSE(file_exists(work.file("third")));
}

TEST(Program, EscEndsPlaybackAtOnce) {
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.env = silent_sound(work);
    o.after_playing_ms = 500;
    o.late_input = "\x1b";
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, success_stdout("tallowmerrin.wav"));
    EXPECT_LT(r.ms_after_action, 1000);
}

TEST(Program, OtherKeysDoNotEndPlayback) {
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.env = silent_sound(work);
    o.input = "q x\n";
    o.after_playing_ms = 1000;
    o.signal_number = SIGTERM;
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 143);  // still waiting when the signal came
    EXPECT_EQ(r.killed_by, SIGTERM);
    EXPECT_EQ(r.out, success_stdout("tallowmerrin.wav"));
}

TEST(Program, OutOfMemoryPrintsOneLineAndTouchesNothing) {
#ifdef UNDER_A_SANITIZER
    GTEST_SKIP() << "a sanitizer's allocator and shadow memory do not fit the address space limit";
#endif
    TempDir work;
    ProcessOptions o;
    o.cwd = work.path();
    o.input = "\x1b";
    o.address_space_limit = 16u << 20;  // room for the program, not for its 24 MB track
    const ProcessResult r = run_process(EXE, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: out of memory\n");
    EXPECT_FALSE(file_exists(work.file("tallowmerrin.wav")));
}

// Short of memory, at every address space limit from too little to enough,
// a run either writes the whole track or ends with status 1 and one error
// line, writing nothing; and once a limit is enough, every larger one is.
// (Threads that cannot start leave their blocks to the others; fewer blocks
// in flight take less memory: the render needs only its echo and one block.)
TEST(Program, EveryAddressSpaceLimitWritesTheTrackOrNothing) {
#ifdef UNDER_A_SANITIZER
    GTEST_SKIP() << "a sanitizer's allocator and shadow memory do not fit the address space limit";
#endif
    bool written_before = false;
    int first_written_mb = 0;
    for (int mb = 16; mb <= 48; mb += 2) {
        SCOPED_TRACE(std::to_string(mb) + " MB");
        TempDir work;
        ProcessOptions o;
        o.cwd = work.path();
        o.input = "\x1b";
        o.env = silent_sound(work);
        o.address_space_limit = static_cast<rlim_t>(mb) << 20;
        const ProcessResult r = run_process(EXE, o);
        const bool written = file_exists(work.file("tallowmerrin.wav"));
        if (r.status == 0) {
            ASSERT_TRUE(written);
            EXPECT_EQ(sha256_hex(read_file(work.file("tallowmerrin.wav"))), pinned_track_sha256());
            if (!written_before) first_written_mb = mb;
            written_before = true;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_FALSE(written_before) << "written at " << first_written_mb << " MB, not at " << mb << " MB: " << r.err;
            EXPECT_FALSE(written);
            EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    EXPECT_TRUE(written_before) << "not written even at 48 MB";
}

TEST(Program, PlaybackDeliversTheFileSamplesToTheDevice) {
    // ALSA's file plugin over its null device records every byte the program
    // plays; null has no clock, so playback takes the whole file at once.
    TempDir work;
    const std::string capture = work.file("capture.raw");
    ProcessOptions o;
    o.cwd = work.path();
    o.env = alsa_env(work, capturing_pcm(capture));
    o.after_playing_ms = 0;
    // ESC once the device has a second of sound (or after half a minute).
    o.act = [&capture] {
        for (int k = 0; k < 1500 && (!file_exists(capture) || read_file(capture).size() < 44100u * 4u); ++k) {
            usleep(20000);
        }
    };
    o.late_input = "\x1b";
    const ProcessResult r = run_process(EXE, o);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string wav = read_file(work.file("tallowmerrin.wav"));
    const std::string played = played_frames(capture);
    ASSERT_GE(played.size(), 44100u * 4u) << "less than a second was played";
    EXPECT_TRUE(played == wav.substr(44, played.size())) << "the device got other samples than the file holds";
}

TEST(Program, TheDeviceIsOpenedDuringTheWriteAndTakesNoSampleBeforeTheFileIsInPlace) {
    HeldWrite w;
    PtyProcess p(EXE, {"out/x.wav"}, w.work.path(), w.env);
    ASSERT_TRUE(p.wait_for("Writing ", START_TIMEOUT_MS)) << p.output();
    // The render is over and the sync held: the device is open already, and
    // has had nothing.
    ASSERT_TRUE(w.holds_the_device(p.program_pid(), 5000)) << "the device was not opened during the write";
    EXPECT_EQ(w.read_device(300, 1), "") << "a sample reached the device before the file was in place";
    EXPECT_FALSE(file_exists(w.path));
    write_file(w.release, "");
    // The first samples find the whole file at its name.
    const std::string first = w.read_device(10000, 1);
    ASSERT_FALSE(first.empty()) << "nothing was played: " << p.output();
    EXPECT_TRUE(read_file(w.path) == the_track()) << "a sample reached the device before the file was in place";
    const std::string played = first + w.read_device(10000, 1u << 20);
    EXPECT_TRUE(played == the_track().substr(44, played.size())) << "the device got other samples than the file holds";
    p.type("\x1b");
    EXPECT_EQ(p.wait_exit(10000), 0) << p.output();
    EXPECT_NE(p.output().find("done\r\nPlaying... press ESC to stop."), std::string::npos) << p.output();
}

TEST(Program, AFailedWriteClosesTheDeviceOpenedForItHavingPlayedNothing) {
    HeldWrite w;
    PtyProcess p(EXE, {"out/x.wav"}, w.work.path(), w.env);
    ASSERT_TRUE(p.wait_for("Writing ", START_TIMEOUT_MS)) << p.output();
    ASSERT_TRUE(w.holds_the_device(p.program_pid(), 5000)) << "the device was not opened during the write";
    // The new file cannot be put in a directory that is gone (neither linked
    // nor copied there).
    ASSERT_TRUE(std::filesystem::remove(w.work.file("out")));
    write_file(w.release, "");
    bool ended = false;
    EXPECT_EQ(w.read_device(10000, 1, &ended), "") << "the failed write was played";
    EXPECT_TRUE(ended) << "the device stayed open";
    EXPECT_EQ(p.wait_exit(10000), 1);
    // On the terminal: the progress line, then the reason, and nothing else.
    EXPECT_EQ(p.output(), BANNER + " ... done\r\nWriting out/x.wav... fopen: No such file or directory\r\n");
}
