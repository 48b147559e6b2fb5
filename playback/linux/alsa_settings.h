// The sound layer on Linux (linux_sound.cpp) plays through ALSA with these
// settings; it implements the player of posix/system_sound.h.
#pragma once

// The device that PipeWire and PulseAudio serve through their ALSA plugins.
constexpr const char* SOUND_DEVICE = "default";
// A long buffer rides out a busy machine. A stop drops it at once; what still
// plays is what the server has taken, a cycle or two of its quantum, which
// PipeWire sizes from the period (256 frames).
constexpr unsigned SOUND_BUFFER_US = 200000;
constexpr unsigned SOUND_PERIOD_US = 10000;
