// The track as the render gives it and the writer writes it, against the
// pinned hash: the synthesis and the WAV writer together, without the program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "wav_writer.h"
#include "pinned_track.h"
#include "render.h"
#include "sha256.h"
#include "test_process.h"

// The pinned SHA-256 of the finished track's WAV file, in tests/track.sha256.
// The file is defined by the track's formulas in single precision with every
// sin, e^x, 2^x and tanh correctly rounded (to nearest even), so no C library,
// compiler, flag or processor changes it; the value was computed from the
// plain transcription rendered with the oracle's functions (the C library's
// double functions, MPFR near a rounding boundary), which synth_tests holds
// the render to (Track.MatchesThePlainTranscriptionWhichGivesTheGroupTable).
// A change to any sample changes it. When the sound is changed on purpose,
// listen to the file this test leaves behind, then write the line it prints
// to tests/track.sha256.
TEST(TrackFile, MatchesThePinnedHash) {
    const std::string pinned = pinned_track_sha256();
    ASSERT_FALSE(pinned.empty()) << pinned_track_file() << " does not start with a SHA-256";
    std::vector<float> track(TRACK_SAMPLES);
    ASSERT_TRUE(render_track(StereoBuffer(track)));
    // A directory per process, so that concurrent runs do not write each
    // other's file, and the file under the name the pinned line gives.
    const std::string dir = ::testing::TempDir() + "tallowmerrin-actual-" + std::to_string(getpid());
    ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) << dir;
    const std::string path = dir + "/tallowmerrin.wav";
    ASSERT_TRUE(save_wav(path.c_str(), track.data(), TRACK_FRAMES));
    const std::string bytes = read_file(path);
    ASSERT_EQ(bytes.size(), 12096044u);
    const std::string hash = sha256_hex(bytes);
    EXPECT_EQ(hash, pinned) << "the track changed; listen to " << path << " and, if the change is meant, "
                            << "write this line to " << pinned_track_file() << ":\n"
                            << hash << "  tallowmerrin.wav";
    if (hash == pinned) {
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
}

TEST(Sha256, KnownVectors) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}
