#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "primitives.h"
#include "song_clock.h"

TEST(HashNoise, ValuesWorkedByHand) {
    // Worked by hand through the hash's three steps on 32-bit words (x ^= x >> 16, x *= 0x045D9F3B wrapping,
    // x ^= x >> 16) and checked with Python's integers; the word is then read as signed, rounded to a float's 24
    // bits and scaled by 2^-31, which maps the signed range onto [-1, 1].
    struct Case {
        std::uint32_t x;
        float signed_word;  // the signed hash, rounded to a float
    };
    const Case cases[] = {
        // Every step keeps 0.
        {0, 0.0f},
        // 1 ^ 0 = 1; times the multiplier 0x045D9F3B; ^ 0x045D gives 0x045D9B66 = 73243494, which rounds to a
        // multiple of 8.
        {1, 73243496.0f},
        // 0x10000 ^ 1 = 0x10001; the product wraps to 0xA3989F3B; ^ 0xA398 gives 0xA3983CA3, negative:
        // -1550304093, which rounds to a multiple of 128.
        {0x10000, -1550304128.0f},
        // The top bit: 0x80000000 ^ 0x8000 = 0x80008000; the product wraps to 0x4F9D8000; ^ 0x4F9D gives
        // 0x4F9DCF9D = 1335742365, which rounds to a multiple of 128.
        {0x80000000u, 1335742336.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hash_noise(c.x), std::ldexp(c.signed_word, -31)) << c.x;
    }
}

TEST(VoiceNoise, EachStreamIsWhiteAndApartFromTheOthers) {
    // Uniform on [-1, 1]: mean 0, mean square 1/3; successive samples and the streams of different voices
    // uncorrelated. Over 2^18 samples the estimates' spread is about 0.002, the bounds ten times that.
    constexpr int N = 1 << 18;
    const int streams[] = {NOISE_RIM, NOISE_SNARE, NOISE_CLOSED_HAT, NOISE_OPEN_HAT, NOISE_SHAKER, NOISE_TOM};
    for (const int s : streams) {
        double sum = 0.0, squares = 0.0;
        double lagged[9] = {};
        for (int i = 0; i < N; ++i) {
            const double v = voice_noise(i, s);
            sum += v;
            squares += v * v;
            for (int lag = 1; lag <= 8; ++lag) lagged[lag] += v * voice_noise(i + lag, s);
        }
        EXPECT_NEAR(sum / N, 0.0, 0.02) << "stream " << s;
        EXPECT_NEAR(squares / N, 1.0 / 3.0, 0.02) << "stream " << s;
        for (int lag = 1; lag <= 8; ++lag) {
            EXPECT_NEAR(lagged[lag] / squares, 0.0, 0.02) << "stream " << s << " lag " << lag;
        }
        for (const int other : streams) {
            if (other == s) continue;
            double both = 0.0;
            for (int i = 0; i < N; ++i) both += double{voice_noise(i, s)} * voice_noise(i, other);
            EXPECT_NEAR(both / squares, 0.0, 0.02) << "streams " << s << " and " << other;
        }
    }
}

TEST(HashNoise, StaysWithinUnitRange) {
    float lowest = 0.0f, highest = 0.0f;
    for (std::uint32_t x = 0; x < 2000000; ++x) {
        const float v = hash_noise(x * 2654435761u);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, -1.0f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_LT(lowest, -0.999f);
    EXPECT_GT(highest, 0.999f);
}

TEST(NoteToHz, OctavesOfA) {
    EXPECT_EQ(note_to_hz(69), 440.0f);
    EXPECT_EQ(note_to_hz(81), 880.0f);
    EXPECT_EQ(note_to_hz(57), 220.0f);
    EXPECT_NEAR(note_to_hz(60), 261.6256f, 1e-3f);
}

// The constant table in synth/note_table.h against the formula, bit for bit.
// On a difference it prints the whole table as the formula gives it, in the
// header's layout, to paste there.
TEST(NoteToHz, TableMatchesTheFormulaBitForBit) {
    bool same = true;
    std::string table;
    char entry[32];
    for (int n = 0; n < 128; ++n) {
        const float hz = note_to_hz(n);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(note_to_hz_from_table(n)), std::bit_cast<std::uint32_t>(hz))
            << "note " << n << ": table " << note_to_hz_from_table(n) << ", formula " << hz;
        same = same && std::bit_cast<std::uint32_t>(note_to_hz_from_table(n)) == std::bit_cast<std::uint32_t>(hz);
        std::snprintf(entry, sizeof entry, "%s%af,", n % 6 == 0 ? "    " : " ", static_cast<double>(hz));
        table += entry;
        if (n % 6 == 5 || n == 127) table += "\n";
    }
    if (!same) ADD_FAILURE() << "the table as note_to_hz gives it now:\n" << table;
    // Outside the table the formula itself answers.
    EXPECT_EQ(note_to_hz_from_table(-1), note_to_hz(-1));
    EXPECT_EQ(note_to_hz_from_table(128), note_to_hz(128));
}

TEST(AdsrGain, Stages) {
    // attack 0.1, decay 0.2 to 0.5, release 0.3, length 1: hold 0.4
    const float a = 0.1f, d = 0.2f, s = 0.5f, r = 0.3f, len = 1.0f;
    EXPECT_EQ(adsr_gain(0.0f, a, d, s, r, len), 0.0f);
    EXPECT_EQ(adsr_gain(-1.0f, a, d, s, r, len), 0.0f);
    EXPECT_FLOAT_EQ(adsr_gain(0.05f, a, d, s, r, len), 0.5f);
    EXPECT_EQ(adsr_gain(a, a, d, s, r, len), 1.0f);
    EXPECT_FLOAT_EQ(adsr_gain(0.2f, a, d, s, r, len), 0.75f);
    EXPECT_EQ(adsr_gain(0.5f, a, d, s, r, len), s);
    EXPECT_EQ(adsr_gain(0.69f, a, d, s, r, len), s);
    EXPECT_NEAR(adsr_gain(0.85f, a, d, s, r, len), 0.25f, 1e-6f);
    const float end = a + d + (len - a - d - r) + r;
    EXPECT_EQ(adsr_gain(end, a, d, s, r, len), 0.0f);
    EXPECT_EQ(adsr_gain(5.0f, a, d, s, r, len), 0.0f);
}

TEST(AdsrGain, LengthShorterThanTheEnvelopeStartsTheReleaseAfterTheDecay) {
    // The lead: 0.003 + 0.08 + 0.2 exceeds the eighth, so there is no hold.
    const float len = EIGHTH_SECONDS;
    const float decay_end = 0.003f + 0.08f;
    EXPECT_EQ(adsr_gain(decay_end, 0.003f, 0.08f, 0.45f, 0.2f, len), 0.45f);
    EXPECT_LT(adsr_gain(decay_end + 0.01f, 0.003f, 0.08f, 0.45f, 0.2f, len), 0.45f);
    EXPECT_NEAR(adsr_gain(decay_end + 0.1f, 0.003f, 0.08f, 0.45f, 0.2f, len), 0.225f, 1e-5f);
    // Still sounding after the nominal length.
    EXPECT_GT(adsr_gain(0.27f, 0.003f, 0.08f, 0.45f, 0.2f, len), 0.0f);
    EXPECT_EQ(adsr_gain(0.2831f, 0.003f, 0.08f, 0.45f, 0.2f, len), 0.0f);
}
