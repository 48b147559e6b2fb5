// Holds the voices of the track and how each group adds them into the mix:
// every formula of the sound but the master stages (master.h) and the echo
// (ping_pong_delay.cpp), each written once as a template over the lane type
// (lane_math.h). The table of groups (voice_groups.h) uses them on one frame,
// with L a float, for the group steps (group_steps.cpp), and on a vector of
// frames for the block code of every vector level (blocks/mix_block.cpp).
//
// A voice is a pure function of the time since its note or hit began (and,
// for the noisy ones, the sample index that keys the noise). A group's add_
// function adds its voices into a bus: FrameBus (mix_bus.h) for one frame,
// VectorBus (blocks/vector_bus.h) for a vector. Each bus channel adds in the
// order written here, so that both uses give the same bits. The table calls
// a group's add_ function only where its plays function (beside it) holds.
#pragma once

#include "lane_math.h"
#include "primitives.h"
#include "song_clock.h"
#include "song_runs.h"
#include "song_tables.h"

constexpr float LOW_TOM_HZ = 260.0f;
constexpr float HIGH_TOM_HZ = 380.0f;
constexpr float CHORD_STAB_SECONDS = 0.55f * EIGHTH_SECONDS;

inline namespace FLOAT_MATH_LANES_LEVEL {

// The frames that a group's voices are computed for, one per lane of L.
template <typename L>
struct VoiceFrames {
    L time;         // since the note or hit began, on the group's clock
    FramesOf<L> i;  // sample indices, which key the noise
    L song_t;       // song time
};

// Drums: hit_time is the time since the hit began, i the sample index. Each
// drum falls silent after its gate; it is computed only when some lane is
// still inside it.

template <typename L>
[[gnu::always_inline]] inline L kick_voice(L hit_time) {
    const MaskOf<L> silent = hit_time > 0.45f;
    if (every_lane(silent)) return L{};
    // The pitch falls from 198 towards 48 Hz.
    const L p = (exp_of(-18.0f * hit_time) * 150.0f + 48.0f) * TWO_PI * hit_time;
    // 20106.193 = 2 pi x 3200: the beater click.
    const L c = sin_of(hit_time * 20106.193f) * (exp_of(-120.0f * hit_time) * 0.3f);
    return select(silent, L{}, exp_of(-7.0f * hit_time) * (sin_of(p) + c) * 0.9f);
}

template <typename L>
[[gnu::always_inline]] inline L rim_voice(L hit_time, FramesOf<L> i) {
    const MaskOf<L> silent = hit_time > 0.05f;
    if (every_lane(silent)) return L{};
    // A 900 Hz carrier, phase-modulated at 1350 Hz with depth 1.8.
    const L tone = sin_of(sin_of(hit_time * 8482.3008f) * 1.8f + hit_time * 5654.8667f);
    const L noise = voice_noise<L>(i, NOISE_RIM);
    return select(silent, L{}, (tone * 0.5f + noise * 0.5f) * exp_of(-180.0f * hit_time) * 0.5f);
}

template <typename L>
[[gnu::always_inline]] inline L snare_voice(L hit_time, FramesOf<L> i) {
    const MaskOf<L> silent = hit_time > 0.18f;
    if (every_lane(silent)) return L{};
    // A 200 Hz carrier, modulated at 380 Hz with depth 2.2.
    const L tone = sin_of(sin_of(hit_time * 2387.6106f) * 2.2f + hit_time * 1256.6371f);
    const L noise = voice_noise<L>(i, NOISE_SNARE);
    return select(silent, L{}, (tone * 0.35f + noise * 0.65f) * exp_of(-32.0f * hit_time) * 0.52f);
}

// Returns a burst of noise that decays at rate per second and stops after
// gate seconds.
template <typename L>
[[gnu::always_inline]] inline L noise_hit(L hit_time, FramesOf<L> i, float gate, float rate, int stream, float gain) {
    const MaskOf<L> silent = hit_time > gate;
    if (every_lane(silent)) return L{};
    return select(silent, L{}, exp_of(-rate * hit_time) * voice_noise<L>(i, stream) * gain);
}

template <typename L>
[[gnu::always_inline]] inline L closed_hat_voice(L hit_time, FramesOf<L> i) {
    return noise_hit(hit_time, i, 0.025f, 400.0f, NOISE_CLOSED_HAT, 0.2f);
}

template <typename L>
[[gnu::always_inline]] inline L open_hat_voice(L hit_time, FramesOf<L> i) {
    return noise_hit(hit_time, i, 0.1f, 55.0f, NOISE_OPEN_HAT, 0.17f);
}

template <typename L>
[[gnu::always_inline]] inline L shaker_voice(L hit_time, FramesOf<L> i) {
    return noise_hit(hit_time, i, 0.04f, 200.0f, NOISE_SHAKER, 0.08f);
}

// Returns the tom at pitch f (in hertz).
template <typename L>
[[gnu::always_inline]] inline L tom_voice(L hit_time, FramesOf<L> i, float f) {
    const MaskOf<L> silent = hit_time > 0.15f;
    if (every_lane(silent)) return L{};
    // The pitch sinks from f.
    const L tone = sin_of(exp_of(-20.0f * hit_time) * f * TWO_PI * hit_time);
    const L noise = voice_noise<L>(i, NOISE_TOM);
    return select(silent, L{}, tone * exp_of(-30.0f * hit_time) * 0.28f + exp_of(-120.0f * hit_time) * noise * 0.08f);
}

// The toms' bits of drum_hits; the others are the drums'.
constexpr unsigned DRUM_TOMS = DRUM_LOW_TOM | DRUM_HIGH_TOM;

// Returns true when the notes hit a drum.
inline bool drums_play(const SongNotes& notes) {
    return (notes.drum_hits & ~DRUM_TOMS) != 0;
}

// Adds the drums that the notes hit, at.time into their sixteenth.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_drums(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L hit_time = at.time;
    const FramesOf<L> i = at.i;
    const unsigned hits = notes.drum_hits;
    const L kick = hits & DRUM_KICK ? kick_voice(hit_time) : L{};
    const L rim = hits & DRUM_RIM ? rim_voice(hit_time, i) : L{};
    const L snare = hits & DRUM_SNARE ? snare_voice(hit_time, i) : L{};
    const L closed_hat = hits & DRUM_CLOSED_HAT ? closed_hat_voice(hit_time, i) : L{};
    const L open_hat = hits & DRUM_OPEN_HAT ? open_hat_voice(hit_time, i) : L{};
    const L shaker = hits & DRUM_SHAKER ? shaker_voice(hit_time, i) : L{};

    const L d = kick + rim + snare;
    const L h = closed_hat + open_hat + shaker;
    // The hats lean right; kick, rim and snare are centred.
    bus.add_left(h * 0.85f + d);
    bus.add_right(h * 1.15f + d);
    // The rim is the only drum that feeds the echo.
    bus.add_send(rim * 0.4f);
}

// Returns true when the notes hit a tom.
inline bool toms_play(const SongNotes& notes) {
    return (notes.drum_hits & DRUM_TOMS) != 0;
}

// Adds the toms that the notes hit, at.time into their sixteenth, panned
// apart; the high tom feeds the echo.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_toms(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L hit_time = at.time;
    const FramesOf<L> i = at.i;
    const unsigned hits = notes.drum_hits;
    if (hits & DRUM_LOW_TOM) {
        const L v = tom_voice(hit_time, i, LOW_TOM_HZ);
        bus.add_left(v * 1.1f);
        bus.add_right(v * 0.9f);
    }
    if (hits & DRUM_HIGH_TOM) {
        const L v = tom_voice(hit_time, i, HIGH_TOM_HZ);
        bus.add_left(v * 0.9f);
        bus.add_right(v * 1.1f);
        bus.add_send(v * 0.3f);
    }
}

// Pitched voices: t is the time since the note began, hz its pitch.

// Returns the bass: a sub-octave-modulated tone, driven into tanh.
template <typename L>
[[gnu::always_inline]] inline L bass_voice(L t, float hz) {
    const float w = hz * TWO_PI;
    const L phi = w * 0.5f * t;  // one octave below the note
    const L s = sin_of(phi);
    const L x = sin_of(s * 0.6f + w * t) * 0.6f + s * 0.4f;
    return tanh_of(x * 1.8f) * adsr_gain(t, 0.008f, 0.12f, 0.8f, 0.1f, EIGHTH_SECONDS) * 0.58f * 1.15f;
}

// Returns false for a rest of the bass.
inline bool bass_plays(const SongNotes& notes) {
    return notes.bass_hz != 0.0f;
}

// Adds the notes' bass note, at.time into it, centred and dry.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_bass(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L v = bass_voice(at.time, notes.bass_hz);
    bus.add_left(v);
    bus.add_right(v);
}

// Returns the envelope gain of a chord stab.
template <typename L>
[[gnu::always_inline]] inline L chord_stab_gain(L t) {
    return adsr_gain(t, 0.002f, 0.025f, 0.4f, 0.015f, CHORD_STAB_SECONDS);
}

// Returns a stab's note: its partials times the stab's envelope gain.
template <typename L>
[[gnu::always_inline]] inline L chord_voice(L t, float hz, L gain) {
    const float w = hz * TWO_PI;
    const L h2 = sin_of((w + w) * t);
    const L h1 = sin_of(w * t);
    const L h3 = sin_of(3.0f * w * t);
    const L h5 = sin_of(5.0f * w * t);
    return (h2 * 0.3f + h1 * 0.45f + h3 * 0.18f + h5 * 0.07f) * gain;
}

// Returns true on an off-beat eighth: the stabs play only between the beats.
inline bool chords_play(const SongNotes& notes) {
    return notes.chord_stab;
}

// Adds the notes' chord stab, at.time into its eighth: four notes, lowest
// first, leaning right; the lowest note feeds the echo. One envelope serves
// the four notes. Where it is 0 (before the stab and after it ended) nothing
// is added: the mix never holds -0, so the zeros the notes would add change
// no bit.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_chords(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L t = at.time;
    const L gain = chord_stab_gain(t);
    const Bus stab = bus.where(gain != 0.0f);
    if (!stab.sounds()) return;
    L lowest = L{};
    for (int j = 0; j < 4; ++j) {
        const L voice = chord_voice(t, notes.chord_hz[j], gain);
        if (j == 0) lowest = voice;
        const L v = voice * (j < 2 ? 0.26f : 0.2f);
        stab.add_right(v * 1.1f);
        stab.add_left(v * 0.9f);
    }
    // Only the lowest note feeds the echo, without its weight.
    stab.add_send(lowest * 0.12f);
}

// Returns the lead: slightly inharmonic partials, the highest fading fast.
template <typename L>
[[gnu::always_inline]] inline L lead_voice(L t, float hz) {
    const float w = hz * TWO_PI;
    return (sin_of(w * t) * 0.4f + sin_of(2.01f * w * t) * 0.25f + sin_of(3.03f * w * t) * 0.15f +
            sin_of(4.07f * w * t) * 0.1f + sin_of(5.12f * w * t) * 0.06f +
            exp_of(-60.0f * t) * sin_of(6.14f * w * t) * 0.12f) *
           adsr_gain(t, 0.003f, 0.08f, 0.45f, 0.2f, EIGHTH_SECONDS);
}

// Returns false for a rest of the lead.
inline bool lead_plays(const SongNotes& notes) {
    return notes.lead_hz != 0.0f;
}

// Adds the notes' lead note, at.time into it, with a slow pan over the song
// time and a send into the echo.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_lead(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L v = lead_voice(at.time, notes.lead_hz);
    // 2.5132742 = 2 pi x 0.4: a 0.4 Hz sweep.
    const L pan = sin_of(at.song_t * 2.5132742f) * 0.12f;
    bus.add_left((0.38f - pan) * v);
    bus.add_right((pan + 0.38f) * v);
    bus.add_send(v * 0.35f);
}

// Returns a pad note of pitch f for vibrato e, times its envelope gain.
template <typename L>
[[gnu::always_inline]] inline L pad_voice(L t, float f, L e, L gain) {
    // The note, vibrating slightly, phase-modulated by its octave.
    const L a = sin_of(sin_of((f + f) * TWO_PI * t) * 0.7f + (e * 0.003f + 1.0f) * f * TWO_PI * t);
    // A copy detuned by 1.002, modulated by its twelfth.
    const L b = sin_of(sin_of(3.0f * f * TWO_PI * t) * 0.4f + f * 1.002f * TWO_PI * t);
    // One octave below.
    const L c = sin_of(f * TWO_PI * 0.5f * t);
    return (c * 0.2f + (b * 0.3f + a * 0.5f)) * gain * 0.1f;
}

// Returns the envelope gain of a pad, which lasts a two-bar window.
template <typename L>
[[gnu::always_inline]] inline L pad_gain(L t) {
    return adsr_gain(t, 0.3f, 0.3f, 0.6f, 0.5f, TWO_BAR_SECONDS);
}

// Returns true: a pad chord sounds through the whole of its two-bar window.
inline bool pads_play(const SongNotes& /*notes*/) {
    return true;
}

// Adds the notes' three pad notes, at.time into their two-bar window,
// leaning slightly right; one vibrato and one envelope serve the three.
template <typename L, typename Bus>
[[gnu::always_inline]] inline void add_pads(const SongNotes& notes, const VoiceFrames<L>& at, const Bus& bus) {
    const L t = at.time;
    const L e = sin_of(t * 3.1415927f);  // a 0.5 Hz vibrato
    const L gain = pad_gain(t);
    for (int j = 0; j < 3; ++j) {
        const L v = pad_voice(t, notes.pad_hz[j], e, gain) * (j == 0 ? 0.5f : 0.38f);
        bus.add_right(v * 1.05f);
        bus.add_left(v * 0.95f);
    }
}

}  // namespace FLOAT_MATH_LANES_LEVEL
