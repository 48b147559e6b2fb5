// Shared expectations for tests that run the built program.
#pragma once

#include <string>

#include "test_process.h"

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

inline const std::string EXE = TALLOWMERRIN_EXE;
