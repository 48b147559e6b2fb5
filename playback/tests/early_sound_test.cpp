// The player's device opened before its file exists, as the program opens it
// while the track is written: ALSA's file plugin over its null device, which
// writes every sample it is given into a FIFO that the test reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "posix/system_sound.h"
#include "test_process.h"
#include "wav_writer.h"

namespace {

constexpr int FRAMES = 22050;  // half a second

// One ALSA configuration for the whole process: the library reads it once.
struct Device {
    Device() {
        fifo = dir.file("device.fifo");
        if (mkfifo(fifo.c_str(), 0600) != 0) std::abort();
        for (const std::string& var : alsa_env(dir, capturing_pcm(fifo))) {
            const std::size_t eq = var.find('=');
            setenv(var.substr(0, eq).c_str(), var.substr(eq + 1).c_str(), 1);
        }
    }
    TempDir dir;
    std::string fifo;
};

Device& device() {
    static Device d;
    return d;
}

// How many of this process's descriptors are open on path.
int descriptors_on(const std::string& path) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(e.path(), ignored) == path) ++n;
    }
    return n;
}

// Waits up to timeout_ms for the count of descriptors on path to be count.
bool wait_for_descriptors(const std::string& path, int count, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (descriptors_on(path) != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string test_file(const TempDir& dir) {
    std::vector<float> samples(2 * FRAMES);
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k % 2000) / 1000.0f - 1.0f;
    const std::string path = dir.file("half_second.wav");
    EXPECT_TRUE(save_wav(path.c_str(), samples.data(), FRAMES));
    return path;
}

}  // namespace

// A reader on the device's FIFO, and a player that has opened the device
// early: the FIFO's two ends open in this process.
class EarlySound : public ::testing::Test {
protected:
    void SetUp() override {
        reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        player.open_early(2, 44100);
        ASSERT_TRUE(wait_for_descriptors(fifo, 2, 5000)) << "the device was not opened";
    }
    void TearDown() override {
        if (reader >= 0) close(reader);
    }

    const std::string fifo = device().fifo;
    int reader = -1;
    WavPlayer player;
};

TEST_F(EarlySound, TheDeviceTakesNoSampleUntilItIsGivenTheFileAndThenThatFilesSamples) {
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(read_for(reader, 300, 1), "") << "samples reached the device before it was given a file";

    TempDir dir;
    const std::string path = test_file(dir);
    const std::string wav = read_file(path);
    std::string reason;
    ASSERT_TRUE(player.start(path.c_str(), -1, &reason)) << reason;
    const std::string played = read_for(reader, 10000, wav.size() - 44);
    EXPECT_TRUE(played == wav.substr(44)) << played.size() << " bytes played, not the file's " << wav.size() - 44;
    player.stop();
    EXPECT_FALSE(player.thread_left_behind());
}

TEST_F(EarlySound, StoppedUnusedItClosesTheDeviceHavingPlayedNothing) {
    player.stop();
    EXPECT_FALSE(player.thread_left_behind());
    EXPECT_EQ(descriptors_on(fifo), 1) << "the device is still open";
    bool ended = false;
    EXPECT_EQ(read_for(reader, 1000, 1, &ended), "");
    EXPECT_TRUE(ended) << "the device's end of the FIFO is still open";
}
