// BlockBus holds the mix bus of a block of frames, one array per accumulator,
// so that the voices add a vector of frames at a time.
#pragma once

// A block of BLOCK_FRAMES frames is the unit that the render's threads share
// out, the echo takes in order, and a streaming caller receives.
constexpr int BLOCK_FRAMES = 4096;

// MAX_LANES is the widest vector in floats (AVX-512). The arrays run this far
// past the block, so that the last vector of a block loads and stores whole
// vectors; the lanes past its end keep their values.
constexpr int MAX_LANES = 16;

struct alignas(64) BlockBus {
    float left[BLOCK_FRAMES + MAX_LANES];
    float right[BLOCK_FRAMES + MAX_LANES];
    float send[BLOCK_FRAMES + MAX_LANES];
};
