// Plays a 16-bit PCM WAV file on ALSA's default device from a background
// thread that streams it from disk.
#pragma once

#include <alsa/asoundlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "audio_file/wav_reader.h"

// The device that PipeWire and PulseAudio serve through their ALSA plugins.
constexpr const char* SOUND_DEVICE = "default";
// Short enough that stopping is heard within about 50 ms.
constexpr unsigned SOUND_LATENCY_US = 100000;

class WavPlayer {
public:
    WavPlayer() = default;
    WavPlayer(const WavPlayer&) = delete;
    WavPlayer& operator=(const WavPlayer&) = delete;
    ~WavPlayer() { stop(); }

    // Opens the file and the device and starts streaming; false with *reason
    // set when there will be no sound.
    bool start(const char* path, std::string* reason);
    // Stops at once (drops what is pending) and waits for the thread.
    void stop();

private:
    void stream();

    int fd_ = -1;
    snd_pcm_t* pcm_ = nullptr;
    PcmStream pcm_stream_{};
    std::atomic<bool> stop_requested_{false};
    std::thread thread_;
};
