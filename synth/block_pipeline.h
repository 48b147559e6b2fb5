// Runs the render's threads over the blocks of a stretch of frames. Each
// block is mixed (the voices' dry sum, in parallel), echoed (a recursion, so
// one block after the other on one thread at a time) and finished (fade and
// saturation, in parallel, then handed on). A block lives in one of a ring of
// slots from its mix until it is finished, so memory stays bounded however
// long the track.
#pragma once

#include <algorithm>
#include <functional>

#include "block_bus.h"
#include "ping_pong_delay.h"

struct alignas(64) BlockSlot {
    BlockBus bus;
    float frames[2 * BLOCK_FRAMES];  // a finished block, interleaved, where the caller wants it here
};

struct BlockStages {
    // Fills bus with the dry left, right and send of frames [first, first + frames).
    std::function<void(int first, int frames, BlockBus& bus)> mix;
    // Finishes the echoed block in slot; called once per block, in any order
    // and on any of the threads.
    std::function<void(int first, int frames, BlockSlot& slot)> finish;
};

// Renders the blocks of [0, frames) on thread_count threads (at least one,
// the caller's; fewer when no more can start), slot_count blocks at a time
// (fewer when memory is short). Every thread renders in the default
// floating-point environment. Returns false, with nothing done, when memory
// is short even for one block.
bool run_block_pipeline(int frames, int thread_count, int slot_count, PingPongDelay& echo, const BlockStages& stages);

// The blocks of frames [0, frames): block b starts at frame
// b * BLOCK_FRAMES and holds BLOCK_FRAMES frames, the last block the rest.
// The pipeline cuts a stretch so, and so does every caller that hands out
// the blocks itself (the web page's workers).
constexpr int block_count(int frames) {
    return (frames + BLOCK_FRAMES - 1) / BLOCK_FRAMES;
}

constexpr int block_first_frame(int block) {
    return block * BLOCK_FRAMES;
}

constexpr int block_frames(int frames, int block) {
    return std::min(frames, block_first_frame(block + 1)) - block_first_frame(block);
}

// The pipeline's echo stage: the echo over the block's frames of bus, in
// place, the block after the one echo took last.
inline void echo_block(PingPongDelay& echo, BlockBus& bus, int frames) {
    ping_pong_block(echo, bus.left, bus.right, bus.send, frames);
}
