// Renders the whole track from the song clock, the groups on the mix bus,
// the echo, the fade and the saturation.
#pragma once

#include <functional>
#include <span>

#include "mix_bus.h"
#include "simd_level.h"
#include "song_clock.h"
#include "track_length.h"

// A StereoBuffer holds interleaved stereo frames: left, right, left, right, ...
using StereoBuffer = std::span<float>;

// Fills out (room for TRACK_FRAMES frames) with the whole track. The result is
// the same for any thread count; 0 means one per hardware thread. Each call
// has an echo of its own, so renders may run at once. The voices run on the
// vector level chosen_track_level() picks, or on level where this processor
// has it (render_level says which runs): the bytes are the same on each.
// Short of memory it renders with fewer threads and fewer blocks in flight,
// down to the calling thread and one block; returns false, with out
// untouched, when even the echo and one block (321 KB) do not fit.
bool render_track(StereoBuffer out);
bool render_track(StereoBuffer out, int thread_count);
bool render_track(StereoBuffer out, int thread_count, SimdLevel level);

// Returns the vector level that a render asking for level runs on.
SimdLevel render_level(SimdLevel level);

// Receives the finished track a block at a time: first_frame, then the
// block's frames interleaved as in a StereoBuffer.
using BlockSink = std::function<void(int first_frame, std::span<const float> frames)>;

// Hands the track, as render_track computes it, to sink block by block while
// the render goes on, instead of into one buffer: sink is called once for
// each block of the track, in any order and on any of the render's threads,
// and the call returns when every block has been delivered. Memory stays
// bounded by a few blocks per thread. Returns false, with sink never called,
// when memory is short, as render_track does.
bool render_track_blocks(int thread_count, const BlockSink& sink);
bool render_track_blocks(int thread_count, const BlockSink& sink, SimdLevel level);

// Renders the same track one sample at a time on the calling thread, with no
// memory beyond the track and the echo: the loop that every other render
// equals bit for bit.
void render_track_sequential(StereoBuffer out);
