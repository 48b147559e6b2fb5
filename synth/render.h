// The render loop, the song clock and the mix bus: everything that turns a
// sample index into a frame of the finished track.
#pragma once

#include <cstdint>
#include <span>

constexpr int SAMPLE_RATE = 44100;
constexpr int TRACK_FRAMES = 3024000;  // 32 bars at 112 BPM
constexpr int TRACK_SAMPLES = TRACK_FRAMES * 2;

// Interleaved stereo frames: left, right, left, right, ...
using StereoBuffer = std::span<float>;

// Time grid in seconds, single precision.
constexpr float SAMPLE_PERIOD = 1.0f / 44100.0f;
constexpr float BAR_SECONDS = 2.142857f;         // 15/7: four beats at 112 BPM
constexpr float STEP_SECONDS = 0.13392857f;      // a sixteenth
constexpr float EIGHTH_SECONDS = 0.26785713f;
constexpr float TWO_BAR_SECONDS = 4.285714f;
constexpr float TRACK_SECONDS = 68.571426f;

// Which voice groups play in a two-bar section.
using SectionFlags = std::uint8_t;
constexpr SectionFlags GROUP_DRUMS = 1;
constexpr SectionFlags GROUP_BASS = 2;
constexpr SectionFlags GROUP_CHORDS = 4;
constexpr SectionFlags GROUP_LEAD = 8;
constexpr SectionFlags GROUP_PADS = 16;
constexpr SectionFlags GROUP_TOMS = 32;

// The musical clock of one sample, derived from its index alone.
struct SongPosition {
    float t;                    // song time
    int bar;                    // 0..31
    float bar_time;             // since the bar began
    int step;                   // sixteenth of the bar, 0..15
    float step_time;            // since the sixteenth began
    int eighth_in_bar;          // 0..7
    float eighth_time;          // since the eighth of the bar began
    int pattern_eighth;         // eighth of the two-bar pattern, 0..15
    float pattern_eighth_time;  // fmodf(t, eighth), computed from t alone
    float pair_time;            // since the two-bar window began
    int chord_row;              // bar % 4
    SectionFlags section_flags;
};

// The three per-sample accumulators; every sample starts from zero.
struct MixBus {
    float left;
    float right;
    float send;  // feeds the ping-pong echo
};

SongPosition song_position(int i);

// fmodf(x, y) for song times (0 <= x below 2^9 periods of y), bit for bit, faster.
float song_fmod(float x, float y);

// Group steps: each adds its voices for sample i into the bus.
void drum_group_step(const SongPosition& pos, int i, MixBus& bus);
void bass_group_step(const SongPosition& pos, int i, MixBus& bus);
void chord_group_step(const SongPosition& pos, int i, MixBus& bus);
void lead_group_step(const SongPosition& pos, int i, MixBus& bus);
void pad_group_step(const SongPosition& pos, int i, MixBus& bus);
void tom_group_step(const SongPosition& pos, int i, MixBus& bus);

// Runs the groups that the section calls for, in the fixed order of the mix.
void mix_groups(const SongPosition& pos, int i, MixBus& bus);

// Fade-in over the first 0.3 s, fade-out over the last 5 s.
float fade_gain(float t);

// The master stages of render_track alone, in place: out holds the dry left
// and right of send.size() frames, send their echo send. Adds the echo, then
// fades and saturates.
void finish_track(StereoBuffer out, std::span<const float> send, int thread_count);

// Fills out (room for TRACK_FRAMES frames) with the whole track. The result is
// the same for any thread count; 0 means one per hardware thread.
void render_track(StereoBuffer out);
void render_track(StereoBuffer out, int thread_count);
