// Says which voice groups play in a two-bar section.
#pragma once

#include <cstdint>

// SectionFlags holds GROUP_* bits, one per voice group.
using SectionFlags = std::uint8_t;

constexpr SectionFlags GROUP_DRUMS = 1;
constexpr SectionFlags GROUP_BASS = 2;
constexpr SectionFlags GROUP_CHORDS = 4;
constexpr SectionFlags GROUP_LEAD = 8;
constexpr SectionFlags GROUP_PADS = 16;
constexpr SectionFlags GROUP_TOMS = 32;
