// A plain transcription of the track's voices and groups, one sample at a
// time, with nothing computed once and reused: the reference that the render
// must match bit for bit, and the baseline of the benchmark.
#pragma once

// Fills out (TRACK_FRAMES interleaved frames) on the calling thread.
void reference_render_track(float* out);
