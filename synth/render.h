// The render: the whole track from the song clock, the groups on the mix bus,
// the echo, the fade and the saturation.
#pragma once

#include <span>

#include "mix_bus.h"
#include "song_clock.h"
#include "track_length.h"

// Interleaved stereo frames: left, right, left, right, ...
using StereoBuffer = std::span<float>;

// Fade-in over the first 0.3 s, fade-out over the last 5 s.
float fade_gain(float t);

// How far a render has got, for a caller that shows it: report(context,
// frames_done) is called each time another block of frames (a second of music
// at most) is finished, with the number finished so far; the last call has
// TRACK_FRAMES. With several threads it is called on whichever one finished
// the block, possibly on two at once, and two calls may arrive out of order.
struct RenderProgress {
    void (*report)(void* context, int frames_done) = nullptr;
    void* context = nullptr;
};

// Fills out (room for TRACK_FRAMES frames) with the whole track. The result is
// the same for any thread count; 0 means one per hardware thread. Each call
// has an echo of its own, so renders may run at once.
void render_track(StereoBuffer out);
void render_track(StereoBuffer out, int thread_count);
void render_track(StereoBuffer out, int thread_count, RenderProgress progress);

// The same track one sample at a time on the calling thread, with no memory
// beyond the track and the echo: what render_track falls back to when memory
// is short.
void render_track_sequential(StereoBuffer out);

// The master stages of render_track alone, in place: out holds the dry left
// and right of send.size() frames, send their echo send. Adds the echo, then
// fades and saturates.
void finish_track(StereoBuffer out, std::span<const float> send, int thread_count);
