// Shared expectations for tests that run the built program.
#pragma once

#include <termios.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render.h"
#include "test_process.h"
#include "wav_writer.h"

// A table row's name as a test name: "the null device" becomes
// the_null_device.
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

inline const std::string BANNER = "Rendering tallwomerrin ... produced with native code c++ by kest^sprindlet";

inline std::string success_stdout(const std::string& path) {
    return BANNER + " ... done\nWriting " + path + "... done\nPlaying... press ESC to stop.\n";
}

inline std::string write_failure_stdout(const std::string& path) {
    return BANNER + " ... done\nWriting " + path + "... ";
}

// ALSA's default device as a sink that takes everything and plays nothing,
// so that no test makes a sound.
inline std::vector<std::string> silent_sound(const TempDir& home) {
    return alsa_env(home, "{ type null }");
}

// What was played into capture, in whole 16-bit stereo frames.
inline std::string played_frames(const std::string& capture) {
    std::string played = read_file(capture);
    played.resize(played.size() - played.size() % 4);
    return played;
}

inline const std::string EXE = TALLOWMERRIN_EXE;

// The terminal's modes as a shell cares for them.
inline bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The track's file as the writer makes it, rendered once.
inline const std::string& the_track() {
    static const std::string bytes = [] {
        TempDir dir;
        std::vector<float> track(TRACK_SAMPLES);
        render_track(StereoBuffer(track));
        const std::string path = dir.file("track.wav");
        return save_wav(path.c_str(), track.data(), TRACK_FRAMES) ? read_file(path) : std::string();
    }();
    return bytes;
}

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;
