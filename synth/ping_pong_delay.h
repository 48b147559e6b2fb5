// Echoes the send from one side to the other: the ping-pong echo.
#pragma once

#include "mix_bus.h"

constexpr int DELAY_LINE_LENGTH = 30870;  // 0.7 s
// The echo repeats after a dotted eighth (three sixteenths), in whole frames:
// 17718 at 112 BPM, about 0.4 s.
constexpr int DELAY_REPEAT_FRAMES = SAMPLE_RATE * 60 * 3 / (4 * BEATS_PER_MINUTE);

// PingPongDelay holds the echo's state, 241 KB: too large for a thread's stack, so it lives on the heap or in
// static storage. Value-initialized (PingPongDelay{}) it is silent and at its start; each render takes a fresh
// one. One thread writes it on every sample while others work nearby, so it starts on a cache line (64 bytes)
// of its own and its size rounds up to whole lines: no other data shares a line with it.
struct alignas(64) PingPongDelay {
    float left_line[DELAY_LINE_LENGTH];
    float right_line[DELAY_LINE_LENGTH];
    int counter;
    float left_smooth;
    float right_smooth;
};

// Feeds bus.send into the lines and adds the smoothed returns to left and right.
void ping_pong_step(PingPongDelay& delay, MixBus& bus);

// Runs ping_pong_step over frames consecutive frames, frame k's bus being
// left[k], right[k] and send[k]: the same values, many frames at a time.
void ping_pong_block(PingPongDelay& delay, float* left, float* right, const float* send, int frames);
