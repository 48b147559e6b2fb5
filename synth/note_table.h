// note_to_hz(n) for the note numbers 0 to 127, written out as exact float
// constants so that the table is constant-initialised: no guard to test and
// no work at start-up on the voices' hot path. Generated from note_to_hz
// itself: NoteToHz.TableMatchesTheFormulaBitForBit checks every entry and,
// when one differs, prints the table to paste here.
#pragma once

#include <array>

inline constexpr std::array<float, 128> NOTE_HZ = {
    0x1.05a024p+3f, 0x1.152ebcp+3f, 0x1.25aa2cp+3f, 0x1.372082p+3f, 0x1.49a0a2p+3f, 0x1.5d3a6cp+3f,
    0x1.71fe92p+3f, 0x1.87fedp+3f, 0x1.9f4dfcp+3f, 0x1.b8p+3f, 0x1.d229e6p+3f, 0x1.ede21cp+3f,
    0x1.05a024p+4f, 0x1.152ebcp+4f, 0x1.25aa2cp+4f, 0x1.372082p+4f, 0x1.49a0a2p+4f, 0x1.5d3a6cp+4f,
    0x1.71fe92p+4f, 0x1.87fedp+4f, 0x1.9f4dfcp+4f, 0x1.b8p+4f, 0x1.d229eap+4f, 0x1.ede21cp+4f,
    0x1.05a024p+5f, 0x1.152ecp+5f, 0x1.25aa2cp+5f, 0x1.372082p+5f, 0x1.49a0a6p+5f, 0x1.5d3a6cp+5f,
    0x1.71fe92p+5f, 0x1.87fed2p+5f, 0x1.9f4dfcp+5f, 0x1.b8p+5f, 0x1.d229eap+5f, 0x1.ede21cp+5f,
    0x1.05a024p+6f, 0x1.152ecp+6f, 0x1.25aa2cp+6f, 0x1.372082p+6f, 0x1.49a0a6p+6f, 0x1.5d3a6cp+6f,
    0x1.71fe92p+6f, 0x1.87fed2p+6f, 0x1.9f4dfcp+6f, 0x1.b8p+6f, 0x1.d229eap+6f, 0x1.ede22p+6f,
    0x1.05a024p+7f, 0x1.152ecp+7f, 0x1.25aa2ep+7f, 0x1.372082p+7f, 0x1.49a0a6p+7f, 0x1.5d3a6ep+7f,
    0x1.71fe92p+7f, 0x1.87fed2p+7f, 0x1.9f4ep+7f, 0x1.b8p+7f, 0x1.d229eap+7f, 0x1.ede22p+7f,
    0x1.05a024p+8f, 0x1.152ec2p+8f, 0x1.25aa2ep+8f, 0x1.372082p+8f, 0x1.49a0a8p+8f, 0x1.5d3a6ep+8f,
    0x1.71fe92p+8f, 0x1.87fed4p+8f, 0x1.9f4ep+8f, 0x1.b8p+8f, 0x1.d229eep+8f, 0x1.ede22p+8f,
    0x1.05a024p+9f, 0x1.152ec2p+9f, 0x1.25aa2ep+9f, 0x1.372082p+9f, 0x1.49a0a8p+9f, 0x1.5d3a6ep+9f,
    0x1.71fe92p+9f, 0x1.87fed6p+9f, 0x1.9f4ep+9f, 0x1.b8p+9f, 0x1.d229eep+9f, 0x1.ede224p+9f,
    0x1.05a024p+10f, 0x1.152ec2p+10f, 0x1.25aa3p+10f, 0x1.372082p+10f, 0x1.49a0a8p+10f, 0x1.5d3a6ep+10f,
    0x1.71fe92p+10f, 0x1.87fed6p+10f, 0x1.9f4e02p+10f, 0x1.b8p+10f, 0x1.d229f2p+10f, 0x1.ede224p+10f,
    0x1.05a024p+11f, 0x1.152ec2p+11f, 0x1.25aa3p+11f, 0x1.372082p+11f, 0x1.49a0aap+11f, 0x1.5d3a6ep+11f,
    0x1.71fe92p+11f, 0x1.87fed8p+11f, 0x1.9f4e02p+11f, 0x1.b8p+11f, 0x1.d229f2p+11f, 0x1.ede224p+11f,
    0x1.05a024p+12f, 0x1.152ec2p+12f, 0x1.25aa3p+12f, 0x1.372082p+12f, 0x1.49a0aap+12f, 0x1.5d3a6ep+12f,
    0x1.71fe92p+12f, 0x1.87fed8p+12f, 0x1.9f4e02p+12f, 0x1.b8p+12f, 0x1.d229f2p+12f, 0x1.ede226p+12f,
    0x1.05a024p+13f, 0x1.152ec2p+13f, 0x1.25aa32p+13f, 0x1.372082p+13f, 0x1.49a0aap+13f, 0x1.5d3a72p+13f,
    0x1.71fe92p+13f, 0x1.87fed8p+13f,
};
