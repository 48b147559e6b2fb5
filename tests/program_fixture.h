// Shared expectations for tests that run the built program.
#pragma once

#include <termios.h>

#include <cctype>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_process.h"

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

// ALSA's file plugin over its null device: records every byte played into
// the file capture, raw.
inline std::string capturing_pcm(const std::string& capture) {
    return "{ type file slave.pcm \"null\" file \"" + capture + "\" format \"raw\" }";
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
