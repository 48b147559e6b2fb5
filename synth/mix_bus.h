// Declares the mix bus of a frame and the steps of the voice groups that add
// into it, which group_steps.cpp defines.
#pragma once

#include "song_clock.h"

// MixBus holds a frame's three accumulators, which start from zero for every
// frame.
struct MixBus {
    float left;
    float right;
    float send;  // feeds the ping-pong echo
};

// A frame's bus as the groups' formulas (voices.h) add into it; the adds
// reach the bus only while on holds.
struct FrameBus {
    MixBus& bus;
    bool on = true;

    void add_left(float v) const {
        if (on) bus.left += v;
    }
    void add_right(float v) const {
        if (on) bus.right += v;
    }
    void add_send(float v) const {
        if (on) bus.send += v;
    }
    // Returns the bus that adds only when both on and sounding hold.
    FrameBus where(bool sounding) const { return {bus, on && sounding}; }
    // Returns true when an add would reach the bus.
    bool sounds() const { return on; }
};

// Each group step adds its group's voices for sample i into the bus.
void drum_group_step(const SongPosition& pos, int i, MixBus& bus);
void bass_group_step(const SongPosition& pos, int i, MixBus& bus);
void chord_group_step(const SongPosition& pos, int i, MixBus& bus);
void lead_group_step(const SongPosition& pos, int i, MixBus& bus);
void pad_group_step(const SongPosition& pos, int i, MixBus& bus);
void tom_group_step(const SongPosition& pos, int i, MixBus& bus);

using GroupStep = void (*)(const SongPosition& pos, int i, MixBus& bus);

// Runs the groups that the section calls for, in the order of the mix
// (voice_groups.h).
void mix_groups(const SongPosition& pos, int i, MixBus& bus);
