/*
 * Renders the whole track a second way, with plain formulas and literal constants, as the
 * reference for the tests. For each frame it derives the song position, adds the playing groups
 * into a stereo bus with a send, runs the echo, then applies the fades and a tanh limit. The
 * voices are written once, over a set of math functions given as a template argument, so the
 * oracle and the C library share them. Float results depend on the order of operations, so
 * regrouping a sum or product can change the output bits.
 */
#include "reference_track.h"

#include <cmath>
#include <memory>

#include "group_sums.h"
#include "oracle_math.h"
#include "ping_pong_delay.h"
#include "primitives.h"
#include "render.h"
#include "song_tables.h"

namespace {

// Works from the frame number alone. Frame 100000 is t = 2.26757 s: bar 1, 0.12472 s into it, step
// 0, eighth 0 of the bar but eighth 8 of the two-bar pattern, and pair_time still 2.26757 because
// that wraps only every 4.285714 s.
SongPosition position(int i) {
    SongPosition p{};
    p.t = static_cast<float>(i) * 2.2675737e-5f;
    p.bar = static_cast<int>(p.t / 2.142857f);
    p.bar_time = fmodf(p.t, 2.142857f);
    const float q = p.bar_time / 0.13392857f;
    p.step = static_cast<int>(q);
    p.step_time = (q - static_cast<float>(p.step)) * 0.13392857f;
    const float e = p.bar_time / 0.26785713f;
    p.eighth_in_bar = static_cast<int>(e);
    p.eighth_time = (e - static_cast<float>(p.eighth_in_bar)) * 0.26785713f;
    p.pattern_eighth = static_cast<int>(p.t / 0.26785713f) % 16;
    p.pattern_eighth_time = fmodf(p.t, 0.26785713f);
    p.pair_time = fmodf(p.t, 4.285714f);
    p.chord_row = p.bar % 4;
    // One entry covers two bars, and the mask keeps the index within 0 to 15, so bar 32 would wrap
    // to the first entry.
    p.section_flags = SECTION_FLAGS[static_cast<std::size_t>((p.bar / 2) & 15)];
    return p;
}

// Step 0 is the highest of the 16 bits: 0x8084 has bits 15, 7 and 2 set, so it plays on steps 0, 8
// and 13. A step of 16, should the division round up at the end of a bar, gives false instead of a
// shift by a negative count.
bool bit(int mask, int step) {
    return step >= 0 && step < 16 && ((mask >> (15 - step)) & 1) != 0;
}

// The correctly rounded functions, from the oracle: the file's definition.
struct OracleMath {
    static float sin(float x) { return oracle_sin(x); }
    static float exp(float x) { return oracle_exp(x); }
    static float exp2(float x) { return oracle_exp2(x); }
    static float tanh(float x) { return oracle_tanh(x); }
};

// The C library's float functions, as the track called them before it had its
// own: the benchmark's timing baseline. Their results are not all correctly
// rounded, so the bytes differ.
struct LibcMath {
    static float sin(float x) { return sinf(x); }
    static float exp(float x) { return expf(x); }
    static float exp2(float x) { return powf(2.0f, x); }
    static float tanh(float x) { return tanhf(x); }
};

// A bus that adds each value into the mix and into one group's own sum, in
// the same order, so that one pass gives the track and each group's dry sum.
struct MixAndOwn {
    // The mix gets the same additions, in the same order, as a plain bus would, so asking for
    // digests leaves the track's bits unchanged. The references must outlive this object.
    struct Sum {
        float& mix;
        float& own;
        void operator+=(float v) {
            mix += v;
            own += v;
        }
    };
    Sum left, right, send;
};

// The transcription over the float functions M provides (sin, exp, exp2, tanh).
template <typename M>
struct Transcription {
    // 2^((n - 69)/12) * 440, the note's frequency; 0.083333336 is 1/12.
    static float note_hz(int n) { return M::exp2(static_cast<float>(n - 69) * 0.083333336f) * 440.0f; }

    // The factor on l in the phase falls from 198 towards 48, which gives the drop in pitch. In
    // drums l is the time within a step, under 0.134 s, so the next step cuts the kick long before
    // the 0.45 s gate.
    static float kick(float l) {
        if (l > 0.45f) return 0.0f;
        const float p = (M::exp(-18.0f * l) * 150.0f + 48.0f) * 6.2831855f * l;
        const float c = M::sin(l * 20106.193f) * (M::exp(-120.0f * l) * 0.3f);
        return M::exp(-7.0f * l) * (M::sin(p) + c) * 0.9f;
    }

    // Half phase-modulated sine, half noise. The noise voices pass separate stream numbers: -2
    // here, -1 for the snare, 0 to 2 for the noise hits and 3 for the toms.
    static float rim(float l, int i) {
        if (l > 0.05f) return 0.0f;
        const float tone = M::sin(M::sin(l * 8482.3008f) * 1.8f + l * 5654.8667f);
        return (tone * 0.5f + voice_noise(i, -2) * 0.5f) * M::exp(-180.0f * l) * 0.5f;
    }

    static float snare(float l, int i) {
        if (l > 0.18f) return 0.0f;
        const float tone = M::sin(M::sin(l * 2387.6106f) * 2.2f + l * 1256.6371f);
        return (tone * 0.35f + voice_noise(i, -1) * 0.65f) * M::exp(-32.0f * l) * 0.52f;
    }

    // The gate cuts hard, but by then the decay has made the hit faint: at rate 400 and gate 0.025
    // s it is down to exp(-10), about 0.00005.
    static float noise_hit(float l, int i, float gate, float rate, int stream, float gain) {
        if (l > gate) return 0.0f;
        return M::exp(-rate * l) * voice_noise(i, stream) * gain;
    }

    static float tom(float l, int i, float f) {
        if (l > 0.15f) return 0.0f;
        const float tone = M::sin(M::exp(-20.0f * l) * f * 6.2831855f * l);
        return tone * M::exp(-30.0f * l) * 0.28f + M::exp(-120.0f * l) * voice_noise(i, 3) * 0.08f;
    }

    // phi runs at half the note's frequency, so note 69 (440 Hz) gets a 220 Hz layer that also
    // modulates the main sine. tanh bounds the shaped tone before the envelope and gains.
    static float bass(float o, int n) {
        const float w = note_hz(n) * 6.2831855f;
        const float phi = w * 0.5f * o;
        const float s = M::sin(phi);
        const float x = M::sin(M::sin(phi) * 0.6f + w * o) * 0.6f + s * 0.4f;
        return M::tanh(x * 1.8f) * adsr_gain(o, 0.008f, 0.12f, 0.8f, 0.1f, 0.26785713f) * 0.58f * 1.15f;
    }

    // The four weights add up to 1, so the partials cannot exceed the envelope's level beyond
    // rounding. The second harmonic is added first, and that order is part of the result.
    static float chord(float t, int n, float length) {
        const float w = note_hz(n) * 6.2831855f;
        const float h2 = M::sin((w + w) * t);
        const float h1 = M::sin(w * t);
        const float h3 = M::sin(3.0f * w * t);
        const float h5 = M::sin(5.0f * w * t);
        return (h2 * 0.3f + h1 * 0.45f + h3 * 0.18f + h5 * 0.07f) * adsr_gain(t, 0.002f, 0.025f, 0.4f, 0.015f, length);
    }

    // The upper partials are slightly off whole multiples, so they drift against the fundamental.
    // The sixth has its own fast decay, down to about 0.05 of its start after 0.05 s, and colours
    // only the attack.
    static float lead(float t, int n, float length) {
        const float w = note_hz(n) * 6.2831855f;
        return (M::sin(w * t) * 0.4f + M::sin(2.01f * w * t) * 0.25f + M::sin(3.03f * w * t) * 0.15f +
                M::sin(4.07f * w * t) * 0.1f + M::sin(5.12f * w * t) * 0.06f + M::exp(-60.0f * t) * M::sin(6.14f * w * t) * 0.12f) *
               adsr_gain(t, 0.003f, 0.08f, 0.45f, 0.2f, length);
    }

    // e swings once every 2 s and scales the phase by up to 0.3%: at t = 0.5 s the factor is
    // 1.003. The second layer is detuned by 1.002 and the third sits an octave below.
    static float pad(float t, int n, float length) {
        const float f = note_hz(n);
        const float e = M::sin(t * 3.1415927f);
        const float a = M::sin(M::sin((f + f) * 6.2831855f * t) * 0.7f + (e * 0.003f + 1.0f) * f * 6.2831855f * t);
        const float b = M::sin(M::sin(3.0f * f * 6.2831855f * t) * 0.4f + f * 1.002f * 6.2831855f * t);
        const float c = M::sin(f * 6.2831855f * 0.5f * t);
        return (c * 0.2f + (b * 0.3f + a * 0.5f)) * adsr_gain(t, 0.3f, 0.3f, 0.6f, 0.5f, length) * 0.1f;
    }

    template <typename Bus>
    static void drums(const SongPosition& p, int i, Bus& bus) {
        const int s = p.step;
        const float l = p.step_time;
        const float k = bit(0x8084, s) ? kick(l) : 0.0f;
        const float r = bit(0x0080, s) ? rim(l, i) : 0.0f;
        const float sn = bit(0x0808, s) ? snare(l, i) : 0.0f;
        const float ch = bit(0xEAEA, s) ? noise_hit(l, i, 0.025f, 400.0f, 0, 0.2f) : 0.0f;
        const float oh = bit(0x0404, s) ? noise_hit(l, i, 0.1f, 55.0f, 1, 0.17f) : 0.0f;
        const float sh = bit(0xFFFF, s) ? noise_hit(l, i, 0.04f, 200.0f, 2, 0.08f) : 0.0f;
        const float d = k + r + sn;
        const float h = ch + oh + sh;
        bus.left += h * 0.85f + d;
        bus.right += h * 1.15f + d;
        // Of the drums, only the rim feeds the echo.
        bus.send += r * 0.4f;
    }

    // The two toms lean to opposite sides and only the higher one feeds the echo. Their masks meet
    // on step 14, where both play with the same noise stream.
    template <typename Bus>
    static void toms(const SongPosition& p, int i, Bus& bus) {
        if (bit(0x2492, p.step)) {
            const float v = tom(p.step_time, i, 260.0f);
            bus.left += v * 1.1f;
            bus.right += v * 0.9f;
        }
        if (bit(0x4242, p.step)) {
            const float v = tom(p.step_time, i, 380.0f);
            bus.left += v * 0.9f;
            bus.right += v * 1.1f;
            bus.send += v * 0.3f;
        }
    }

    template <typename Bus>
    static void bass_group(const SongPosition& p, Bus& bus) {
        const int n = BASS_PATTERNS[p.bar < 16 ? 0 : 1][static_cast<std::size_t>(p.pattern_eighth)];
        if (n <= 0) return;
        const float v = bass(p.pattern_eighth_time, n);
        bus.left += v;
        bus.right += v;
    }

    template <typename Bus>
    static void chord_group(const SongPosition& p, Bus& bus) {
        // Chords sound on the odd eighths only, the off-beats. Their length, 0.14732143 s, is 1.1
        // steps.
        if (p.eighth_in_bar % 2 != 1) return;
        const auto& row = CHORD_NOTES[static_cast<std::size_t>(p.chord_row)];
        for (std::size_t j = 0; j < 4; ++j) {
            const float v = chord(p.eighth_time, row[j], 0.14732143f) * (j < 2 ? 0.26f : 0.2f);
            bus.right += v * 1.1f;
            bus.left += v * 0.9f;
        }
        // The send takes the row's first note alone at its own gain, not the sum panned above.
        bus.send += chord(p.eighth_time, row[0], 0.14732143f) * 0.12f;
    }

    template <typename Bus>
    static void lead_group(const SongPosition& p, Bus& bus) {
        // Pattern 3 is what remains after the tests below: bars 20 to 23 and 28 to 31.
        int pattern = 3;
        if (p.bar <= 7 || (p.bar >= 24 && p.bar <= 27)) pattern = 0;
        else if ((p.bar >= 8 && p.bar <= 11) || p.bar == 14 || p.bar == 15) pattern = 1;
        else if (p.bar == 12 || p.bar == 13 || (p.bar >= 16 && p.bar <= 19)) pattern = 2;
        const int n = LEAD_PATTERNS[static_cast<std::size_t>(pattern)][static_cast<std::size_t>(p.pattern_eighth)];
        if (n <= 0) return;
        const float v = lead(p.pattern_eighth_time, n, 0.26785713f);
        // The sweep follows the song's time, not the note's, so it runs on across notes; 2.5132742
        // is 0.4 turns a second in radians.
        const float w = M::sin(p.t * 2.5132742f) * 0.12f;
        bus.left += (0.38f - w) * v;
        bus.right += (w + 0.38f) * v;
        bus.send += v * 0.35f;
    }

    template <typename Bus>
    static void pad_group(const SongPosition& p, Bus& bus) {
        // The row changes every bar while pair_time runs over two, so the second bar changes the
        // notes without restarting the envelope.
        const auto& row = PAD_NOTES[static_cast<std::size_t>(p.chord_row)];
        for (std::size_t j = 0; j < 3; ++j) {
            const float v = pad(p.pair_time, row[j], 4.285714f) * (j == 0 ? 0.5f : 0.38f);
            bus.right += v * 1.05f;
            bus.left += v * 0.95f;
        }
    }

    // The group of bit g of the section flags: 1 drums, 2 bass, 4 chords,
    // 8 lead, 16 pads, 32 toms.
    template <typename Bus>
    static void group(int g, const SongPosition& p, int i, Bus& bus) {
        switch (g) {
            case 1: drums(p, i, bus); break;
            case 2: bass_group(p, bus); break;
            case 4: chord_group(p, bus); break;
            case 8: lead_group(p, bus); break;
            case 16: pad_group(p, bus); break;
            case 32: toms(p, i, bus); break;
        }
    }

    // out needs room for two floats a frame. The echo carries state from frame to frame, so frames
    // must be rendered in order from the first.
    static void render(float* out, GroupHashes* groups) {
        const auto echo = std::make_unique<PingPongDelay>();
        for (int i = 0; i < TRACK_FRAMES; ++i) {
            const SongPosition p = position(i);
            MixBus bus{};
            // In the order of the mix.
            std::size_t k = 0;
            // Sums are rounded after each addition, so this order affects the bits; k must also
            // follow it for the digests to land on the right names.
            for (int g : {1, 2, 4, 8, 16, 32}) {
                const bool plays = (p.section_flags & g) != 0;
                if (groups == nullptr) {
                    if (plays) group(g, p, i, bus);
                    continue;
                }
                MixBus own{};
                MixAndOwn both{{bus.left, own.left}, {bus.right, own.right}, {bus.send, own.send}};
                if (plays) group(g, p, i, both);
                // A group that does not play still adds its zero frame, which keeps k in step and
                // gives each digest every frame.
                groups->add(k++, own);
            }
            ping_pong_step(*echo, bus);
            float g = 1.0f;
            // The fade in reaches full level at 0.3 s and the fade out takes the last 5 s: at
            // 66.071426 s the gain is 0.5. Coming after the echo, both fade its tail as well.
            if (p.t < 0.3f) g = p.t * 3.3333333f;
            if (p.t > 63.571426f) g = (68.571426f - p.t) * 0.2f;
            if (g < 0.0f) g = 0.0f;
            out[2 * i] = M::tanh(g * bus.left * 0.78f);
            out[2 * i + 1] = M::tanh(g * bus.right * 0.78f);
        }
    }
};

}  // namespace

void reference_render_track(float* out, GroupHashes* groups) { Transcription<OracleMath>::render(out, groups); }

void reference_render_track_libc(float* out) { Transcription<LibcMath>::render(out, nullptr); }
