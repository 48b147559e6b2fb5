/*
 * Checks WavStreamWriter against save_wav: the same samples, handed over in blocks in many orders
 * and from several threads, must give the same bytes. samples_of makes the input, blocks_of cuts
 * it up, and stream_in_order takes a writer through open, add_block and finish, with its threads
 * joined before finish. The later tests look at progress before finish, and at frames that never
 * come, a write that fails and paths that are refused. Where an old file is at the path, it must
 * come through a failure unchanged and with no extra name beside it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_process.h"
#include "wav_stream_writer.h"
#include "wav_writer.h"

namespace {

// Past both clamps, and an odd number of frames.
constexpr int FRAMES = 100003;

// Repeatable samples, two to a frame, so frame f starts at index 2 * f.
std::vector<float> samples_of(int frames) {
    std::vector<float> samples(2 * static_cast<std::size_t>(frames));
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // The remainder is 0 to 40000, so values run from -20000/19000 to 20000/19000, about
        // -1.053 to 1.053: k = 0 gives -1.053, k = 1 gives -12081/19000 = -0.636. The cast to int
        // comes before the subtraction, which would wrap round in an unsigned type.
        samples[k] = static_cast<float>(static_cast<int>(k * 7919 % 40001) - 20000) / 19000.0f;
    }
    return samples;
}

struct Block {
    int first;
    int frames;
};

// Blocks of the given sizes, one after another, the last one shorter.
std::vector<Block> blocks_of(int frames, int block_frames) {
    std::vector<Block> blocks;
    // 100003 frames in blocks of 4096 give 24 full blocks and a last one of 98304, 1699. No frames
    // give no blocks.
    for (int first = 0; first < frames; first += block_frames) blocks.push_back({first, std::min(block_frames, frames - first)});
    return blocks;
}

// Leaves whole.wav in dir, so a test that lists the directory afterwards has to expect that name.
std::string save_wav_bytes(const TempDir& dir, const std::vector<float>& samples, int frames) {
    const std::string path = dir.file("whole.wav");
    EXPECT_TRUE(save_wav(path.c_str(), samples.data(), frames));
    return read_file(path);
}

// An order in which blocks reach the writer: their size, how many threads
// hand them over, and whether they are shuffled or come last first.
struct Order {
    const char* name;
    int block_frames;
    int threads;
    bool shuffled;
    bool reversed;
};

// Writes frames of samples at path through a WavStreamWriter, the blocks in
// order's order from its threads; false when the writer fails.
bool stream_in_order(const std::string& path, const std::vector<float>& samples, int frames, const Order& order,
                     unsigned seed) {
    std::vector<Block> blocks = blocks_of(frames, order.block_frames);
    if (order.reversed) std::reverse(blocks.begin(), blocks.end());
    // The caller's fixed seed gives the same shuffle on every run, so a failing order comes back;
    // which thread gets which block still varies.
    if (order.shuffled) std::shuffle(blocks.begin(), blocks.end(), std::mt19937(seed));
    WavStreamWriter writer;
    if (!writer.open(path.c_str(), frames)) return false;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < order.threads; ++t) {
        threads.emplace_back([&] {
            // next++ hands each index to one thread only, so no block is added twice. Each thread
            // stops at its first index past the end.
            for (std::size_t k; (k = next++) < blocks.size();) {
                const Block& b = blocks[k];
                writer.add_block(b.first, samples.data() + 2 * static_cast<std::size_t>(b.first), b.frames);
            }
        });
    }
    // All blocks must be in before finish, which fails when frames are missing.
    for (std::thread& t : threads) t.join();
    const bool finished = writer.finish();
    EXPECT_TRUE(finished) << writer.failure();
    return finished;
}

// Sorted, as a directory is read in no set order. Hidden names are listed too, so a temporary file
// left behind would show up.
std::vector<std::string> names_in(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(WavStreamWriter, AnyOrderFromAnyThreadGivesSaveWavsBytes) {
    TempDir dir;
    const std::vector<float> samples = samples_of(FRAMES);
    const std::string expected = save_wav_bytes(dir, samples, FRAMES);
    const Order orders[] = {
        {"in order, one thread", 4096, 1, false, false},
        {"last block first", 4096, 1, false, true},
        {"shuffled, one thread", 1000, 1, true, false},
        {"shuffled, eight threads", 777, 8, true, false},
        {"a frame at a time, four threads", 1, 4, true, false},
        {"one block for all", FRAMES, 1, false, false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        // The same path for each order: the first run makes a new file, the later ones replace it.
        const std::string path = dir.file("streamed.wav");
        ASSERT_TRUE(stream_in_order(path, samples, FRAMES, order, 12345));
        // Compared inside EXPECT_TRUE so that a mismatch does not print both files whole.
        EXPECT_TRUE(read_file(path) == expected) << "not save_wav's bytes";
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"streamed.wav", "whole.wav"}));
}

TEST(WavStreamWriter, ATrackLongerThanTheWritersRingGivesSaveWavsBytesInAnyOrder) {
    // Over three times the 524,288 frames that the writer keeps in its ring:
    // blocks wrap round its end, and those too far ahead of the writer wait
    // in buffers of their own.
    constexpr int LONG_FRAMES = 3 * (1 << 19) + 12345;
    TempDir dir;
    const std::vector<float> samples = samples_of(LONG_FRAMES);
    const std::string expected = save_wav_bytes(dir, samples, LONG_FRAMES);
    // 4096 divides 524,288, so those blocks end just at the ring's end. Blocks of 10007 do not:
    // the one that starts at frame 520,364 runs past it to 530,370.
    const Order orders[] = {
        {"in order, one thread", 4096, 1, false, false},
        {"last block first", 4096, 1, false, true},
        {"shuffled, eight threads", 4096, 8, true, false},
        {"blocks that do not divide the ring, shuffled", 10007, 4, true, false},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        const std::string path = dir.file("long.wav");
        ASSERT_TRUE(stream_in_order(path, samples, LONG_FRAMES, order, 777));
        EXPECT_TRUE(read_file(path) == expected) << "not save_wav's bytes";
    }
}

TEST(WavStreamWriter, NoFramesIsTheHeaderAlone) {
    TempDir dir;
    const std::string path = dir.file("empty.wav");
    WavStreamWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), 0));
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(read_file(path) == save_wav_bytes(dir, {}, 0));
}

TEST(WavStreamWriter, WritesTheFramesInOrderWhileLaterOnesAreStillToCome) {
    TempDir dir;
    const std::vector<float> samples = samples_of(FRAMES);
    const std::string path = dir.file("overlap.wav");
    WavStreamWriter writer;
    ASSERT_TRUE(writer.open(path.c_str(), FRAMES));
    // half is 50001 and half / 2 is 25000, so the second quarter is the 25001 frames from 25000
    // on.
    const int half = FRAMES / 2;
    // The second quarter first: nothing can be written until the first comes.
    writer.add_block(half / 2, samples.data() + 2 * static_cast<std::size_t>(half / 2), half - half / 2);
    // Gives a wrong early write time to show; a check made at once could pass before it happened.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(writer.frames_written(), 0);
    writer.add_block(0, samples.data(), half / 2);
    // The frames may be written some time after add_block returns, so the count is polled, with a
    // limit that turns a stall into a failure and not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writer.frames_written() < half && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(writer.frames_written(), half) << "the first half waited for the rest";
    EXPECT_FALSE(file_exists(path)) << "in place before it was complete";
    writer.add_block(half, samples.data() + 2 * static_cast<std::size_t>(half), FRAMES - half);
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(read_file(path) == save_wav_bytes(dir, samples, FRAMES));
}

TEST(WavStreamWriter, UnfinishedOrWithFramesMissingTheOldFileStays) {
    TempDir dir;
    const std::string path = dir.file("old.wav");
    write_file(path, "the old file");
    const std::vector<float> samples = samples_of(FRAMES);
    {
        // The inner scope destroys the writer before the file is read, so its clean-up is part of
        // what is checked.
        WavStreamWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), FRAMES));
        writer.add_block(0, samples.data(), 1000);
    }  // never finished
    EXPECT_EQ(read_file(path), "the old file");
    {
        WavStreamWriter writer;
        ASSERT_TRUE(writer.open(path.c_str(), FRAMES));
        writer.add_block(0, samples.data(), 1000);
        // Leaves out frames 1000 to 1999. Only the 1000 before the gap can be written, so the
        // message counts 100003 - 1000 = 99003, though 98003 of those were handed over.
        writer.add_block(2000, samples.data() + 4000, FRAMES - 2000);
        EXPECT_FALSE(writer.finish());
        EXPECT_EQ(writer.failure(), "error: 99003 of the track's 100003 frames never came to be written");
    }
    EXPECT_EQ(read_file(path), "the old file");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"old.wav"});
}

TEST(WavStreamWriter, AFailedWriteIsReportedAndTheOldFileStays) {
    TempDir dir;
    const std::string path = dir.file("old.wav");
    write_file(path, "the old file");
    const std::string err = dir.file("stderr.txt");
    const pid_t pid = fork();
    // In a child, because the size limit, the ignored signal and the redirected stderr hold for a
    // whole process.
    if (pid == 0) {
        if (std::freopen(err.c_str(), "w", stderr) == nullptr) _exit(4);
        // By default SIGXFSZ would end the child at the limit; ignored, the write fails with EFBIG
        // instead, the "File too large" expected below.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{50000, 50000};  // a full disk, in effect
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<float> samples = samples_of(FRAMES);
        WavStreamWriter writer;
        if (!writer.open(path.c_str(), FRAMES)) _exit(5);
        // All blocks are still handed over after the write has failed; the failure is read from
        // finish.
        for (const Block& b : blocks_of(FRAMES, 4096)) {
            writer.add_block(b.first, samples.data() + 2 * static_cast<std::size_t>(b.first), b.frames);
        }
        const bool finished = writer.finish();
        std::fprintf(stderr, "%s\n", writer.failure().c_str());
        // _exit does not flush stdio, so the line is pushed out first.
        std::fflush(stderr);
        _exit(finished ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 3 means that finish returned false; 4 and 5 mean that the child never got as far as writing.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // Just one line, the child's own: a line printed by the writer as well would break the match.
    EXPECT_EQ(read_file(err), "fwrite: File too large\n");
    EXPECT_EQ(read_file(path), "the old file");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"old.wav", "stderr.txt"}));
}

TEST(WavStreamWriter, WhatSaveWavRefusesItRefusesTooAndSaysSoOnlyWhenAsked) {
    TempDir dir;
    WavStreamWriter writer;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(writer.open("/dev/null", 10));
    EXPECT_EQ(writer.failure(), "fopen: not a regular file");
    EXPECT_FALSE(writer.open(dir.file("missing/x.wav").c_str(), 10));
    EXPECT_EQ(writer.failure(), "fopen: No such file or directory");
    // With no successful open before it, finish has to return false.
    EXPECT_FALSE(writer.finish());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "printed by the writer itself";
}
