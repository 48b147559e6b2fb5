// The voices of the track. Each is a pure function of the time since its note
// or hit began (and, for the noisy ones, the sample index that keys the noise).
#pragma once

// Drums: hit_time is the time since the hit began, i the sample index.
float kick_voice(float hit_time);
float rim_voice(float hit_time, int i);
float snare_voice(float hit_time, int i);
float closed_hat_voice(float hit_time, int i);
float open_hat_voice(float hit_time, int i);
float shaker_voice(float hit_time, int i);
float tom_voice(float hit_time, int i, float f);  // f: pitch in hertz

// Pitched voices: t (note_time for the bass) is the time since the note
// began, n the note number, length the nominal note length.
float bass_voice(float note_time, int n);
float chord_voice(float t, int n, float length);
float lead_voice(float t, int n, float length);
float pad_voice(float t, int n, float length);

constexpr float LOW_TOM_HZ = 260.0f;
constexpr float HIGH_TOM_HZ = 380.0f;
constexpr float CHORD_STAB_SECONDS = 0.14732143f;  // 0.55 of an eighth
