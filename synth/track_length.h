// Gives the length of the track in every unit the program counts it in.
#pragma once

#include <cstdint>

constexpr int SAMPLE_RATE = 44100;  // frames per second
constexpr int TRACK_BARS = 32;
constexpr int BEATS_PER_MINUTE = 112;

// The track lasts 32 bars of four beats at 112 BPM: 68.57 s.
constexpr int TRACK_FRAMES = TRACK_BARS * 4 * 60 * SAMPLE_RATE / BEATS_PER_MINUTE;
static_assert(TRACK_FRAMES * BEATS_PER_MINUTE == TRACK_BARS * 4 * 60 * SAMPLE_RATE, "whole frames");
constexpr int TRACK_SAMPLES = TRACK_FRAMES * 2;  // interleaved stereo

// TRACK_SECONDS is the end of the track in single-precision song time:
// 68.571426.
constexpr float TRACK_SECONDS = static_cast<float>(TRACK_FRAMES) / static_cast<float>(SAMPLE_RATE);

// TRACK_MS counts the whole milliseconds, for the wait and the status line:
// 68571.
constexpr std::uint32_t TRACK_MS =
    static_cast<std::uint32_t>(static_cast<std::int64_t>(TRACK_FRAMES) * 1000 / SAMPLE_RATE);
