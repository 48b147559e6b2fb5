// The ping-pong echo on the send: one instance in static storage.
#pragma once

#include "synth/render.h"

constexpr int DELAY_LINE_LENGTH = 30870;  // 0.7 s
constexpr int DELAY_REPEAT_FRAMES = 17718;  // about 0.4 s: a dotted eighth at 112 BPM

// Clears both lines, the counter and the smoothing states.
void ping_pong_reset();

// Feeds bus.send into the lines and adds the smoothed returns to left and right.
void ping_pong_step(MixBus& bus);
