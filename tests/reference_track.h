// A plain transcription of the track's voices and groups, one sample at a
// time, with nothing computed once and reused: the reference that the render
// must match bit for bit, and the baseline of the benchmark.
#pragma once

class GroupHashes;

// Fills out (TRACK_FRAMES interleaved frames) on the calling thread, with the
// correctly rounded sin, e^x, 2^x and tanh of the oracle (oracle_math.h in
// float_math/tests: the C library's double functions, MPFR near a rounding
// boundary) in place of float_math.h, so that it checks those functions too.
// With groups, it also adds each group's dry sum at every frame (the group's
// voices added into a zeroed bus where the section plays the group, a zeroed
// bus elsewhere) to groups, in the same pass.
void reference_render_track(float* out, GroupHashes* groups = nullptr);

// The same with the C library's sinf, expf, powf and tanhf: the benchmark's
// plain loop. Its samples differ from the track's wherever those functions
// are not correctly rounded.
void reference_render_track_libc(float* out);
