/*
 * Checks the conversion from float to 16-bit samples by itself, then the files save_wav makes,
 * read back as bytes, and what it reports and leaves behind when it fails. The conversion checked
 * first then supplies the expected samples for the file test. The failures are real ones from the
 * system: a missing directory, the full device, and a file size limit. That limit is set in a
 * forked child, so the test process keeps its own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "little_endian.h"
#include "wav_writer.h"
#include "test_process.h"

namespace {

// The offset is in bytes and is not checked against the length, so the tests assert the file's
// size before they read a field.
std::uint32_t u32(const std::string& b, std::size_t at) {
    return read_le32(reinterpret_cast<const unsigned char*>(b.data() + at));
}

unsigned u16(const std::string& b, std::size_t at) {
    return read_le16(reinterpret_cast<const unsigned char*>(b.data() + at));
}

// Counts single samples, not frames: k = 3 is the second channel of the second frame, at byte 50.
// The cast restores the sign, so 0x8001 reads as -32767.
std::int16_t sample_at(const std::string& b, std::size_t k) {
    return static_cast<std::int16_t>(u16(b, 44 + 2 * k));
}

}  // namespace

// Full scale is 32767 on both sides, so -1 gives -32767 and not -32768. The fraction is dropped
// towards zero: 0.5 * 32767 = 16383.5 is stored as 16383, and -0.5 as -16383.
TEST(Pcm16, ClampsScalesAndTruncates) {
    struct Case {
        float v;
        int stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, 0},         {1.0f, 32767},     {-1.0f, -32767},   {1.5f, 32767},    {-7.0f, -32767},
        {0.99999f, 32766}, {0.00003f, 0},     {-0.00003f, 0},    {0.5f, 16383},    {-0.5f, -16383},
        {-0.99999f, -32766},
        // Next to the clamps, at the ends of float's range, signed zero and
        // the smallest subnormal.
        {0x1.fffffep-1f, 32766}, {0x1.000002p+0f, 32767}, {-0x1.000002p+0f, -32767}, {inf, 32767},
        {-inf, -32767}, {-0.0f, 0}, {0x1p-149f, 0}, {-0x1p-149f, 0},
        // NaN: std::min(1.0f, NaN) is 1.
        {std::numeric_limits<float>::quiet_NaN(), 32767},
    };
    for (const Case& c : cases) EXPECT_EQ(pcm16_from_float(c.v), c.stored) << c.v;

    // The converter of whole chunks: the 20 cases over and over, so that each
    // meets every position of a group of eight, then 5 in a short tail.
    std::vector<float> in;
    std::vector<int> stored;
    for (int k = 0; k < 8 * 20 + 5; ++k) {
        const Case& c = cases[static_cast<std::size_t>(k) % std::size(cases)];
        in.push_back(c.v);
        stored.push_back(c.stored);
    }
    // Filled with a value that none of the cases stores, so an element the converter skipped shows
    // up.
    std::vector<std::int16_t> out(in.size(), 12345);
    pcm16_from_floats(in.data(), static_cast<int>(in.size()), out.data());
    for (std::size_t k = 0; k < in.size(); ++k) EXPECT_EQ(out[k], stored[k]) << "at " << k << ": " << in[k];
}

TEST(Pcm16, ChunkConverterMatchesTheSampleByItself) {
    // Floats from -1.0001 to 1.0001 about 1e-6 apart: some thirty to each
    // integer step of the product, and past both clamps.
    std::vector<float> in;
    // nextafter moves v one float further up after the addition, so v grows on every turn and the
    // loop ends.
    for (float v = -1.0001f; v <= 1.0001f; v = std::nextafter(v + 1e-6f, 2.0f)) in.push_back(v);
    std::vector<std::int16_t> out(in.size());
    pcm16_from_floats(in.data(), static_cast<int>(in.size()), out.data());
    // ASSERT stops at the first mismatch; there are about two million values to compare.
    for (std::size_t k = 0; k < in.size(); ++k) ASSERT_EQ(out[k], pcm16_from_float(in[k])) << in[k];
}

TEST(SaveWav, HeaderFieldsAndSamples) {
    TempDir dir;
    // 3200 frames are 6400 samples: one full chunk of 4096 and a remainder of 2304.
    const int frames = 3200;
    std::vector<float> samples(2 * frames);
    // A ramp from -1 to 1 in steps of 0.001 that repeats every 2001 samples. The chunk length of
    // 4096 is no multiple of that, so a chunk repeated or out of place would not match.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<float>(k % 2001) / 1000.0f - 1.0f;
    const std::string path = dir.file("out.wav");
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), frames));

    const std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u + 4u * frames);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 12844 - 8 = 12836 here.
    EXPECT_EQ(u32(b, 4), 4u * frames + 36u);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 2u);
    EXPECT_EQ(u32(b, 24), 44100u);
    // Bytes per second: 44100 frames of 4 bytes each, two channels of 16 bits.
    EXPECT_EQ(u32(b, 28), 176400u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 4u * frames);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        ASSERT_EQ(sample_at(b, k), pcm16_from_float(samples[k])) << k;
    }
    // Both ends of the ramp as plain numbers, so the check does not rest on pcm16_from_float
    // alone.
    EXPECT_EQ(sample_at(b, 0), -32767);
    EXPECT_EQ(sample_at(b, 2000), 32767);
}

TEST(SaveWav, ZeroFramesIsTheHeaderAlone) {
    TempDir dir;
    const std::string path = dir.file("empty.wav");
    // With no frames there is no sample to read, so a null pointer has to do.
    ASSERT_TRUE(save_wav(path.c_str(), nullptr, 0));
    const std::string b = read_file(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(u32(b, 4), 36u);
    EXPECT_EQ(u32(b, 40), 0u);
}

TEST(SaveWav, WritingAgainReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.file("again.wav");
    const std::vector<float> samples(200, 0.25f);
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 100));
    ASSERT_TRUE(save_wav(path.c_str(), samples.data(), 2));
    // 44 + 2 * 4 bytes; leftovers of the first write would make it up to 444.
    EXPECT_EQ(read_file(path).size(), 52u);
}

TEST(SaveWav, OpenFailureIsReported) {
    TempDir dir;
    const std::vector<float> samples(20, 0.0f);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(save_wav(dir.file("missing/out.wav").c_str(), samples.data(), 10));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fopen: No such file or directory\n");
}

TEST(SaveWav, FullDeviceIsReportedNotSwallowed) {
    const std::vector<float> samples(20000, 0.1f);
    ::testing::internal::CaptureStderr();
    // Opening this device works and writing to it fails with ENOSPC, so the error appears only
    // after the open.
    EXPECT_FALSE(save_wav("/dev/full", samples.data(), 10000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fwrite: No space left on device\n");
}

namespace {

// Runs save_wav in a child whose file size limit makes the write fail part
// way, as a full disk would; true when it reported the failure.
bool save_with_size_limit(const std::string& path) {
    const pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGXFSZ would kill the child; ignored, it lets the write fail with
        // EFBIG, which save_wav can report.
        signal(SIGXFSZ, SIG_IGN);
        // The whole file would take 400044 bytes, so the limit falls well inside the samples.
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<float> samples(200000, 0.1f);
        std::FILE* quiet = std::freopen("/dev/null", "w", stderr);
        (void)quiet;
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be flushed twice. Status 3 means that save_wav returned false.
        _exit(save_wav(path.c_str(), samples.data(), 100000) ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal counts as false, so a crash does not pass for a reported failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

}  // namespace

TEST(SaveWav, AFileCutShortByAFailedWriteIsRemoved) {
    TempDir dir;
    const std::string path = dir.file("cut.wav");
    // The path exists beforehand, so the test also shows that the old file does not outlast the
    // failed write.
    write_file(path, "an older file");
    EXPECT_TRUE(save_with_size_limit(path));
    EXPECT_FALSE(file_exists(path));
}

TEST(SaveWav, ThroughASymbolicLinkTheLinkStaysAndTheTargetIsEmptied) {
    TempDir dir;
    const std::string target = dir.file("target.wav");
    const std::string link = dir.file("link.wav");
    write_file(target, "");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_TRUE(save_with_size_limit(link));
    EXPECT_TRUE(file_exists(link));
    // Removing the path would delete the link and leave the cut file behind it, so the target has
    // to end up with no bytes instead.
    EXPECT_EQ(read_file(target), "");
}
