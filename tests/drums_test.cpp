/*
 * Checks the drum and tom sounds in three layers: each voice function by itself, the step
 * functions that mix voices into a left, right and send bus, and the whole mix bar by bar. A
 * sample index is turned into a song position, whose time within the step drives the voices, and
 * the expected bus is rebuilt from those same voice functions. Nearly all comparisons are exact,
 * so the expected sums must multiply and add in the mixer's own order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

namespace {

// A voice under one common signature, time since the hit and sample index, with the last time in
// seconds at which it still sounds.
struct Voice {
    const char* name;
    float (*fn)(float, int);
    float gate;
};

// Adapters to the common signature: the kick takes no sample index, and the tom needs a pitch as
// well.
float kick_at(float l, int) { return kick_voice(l); }
float low_tom_at(float l, int i) { return tom_voice(l, i, LOW_TOM_HZ); }

const Voice VOICES[] = {
    {"kick", kick_at, 0.45f},
    {"rim", rim_voice, 0.05f},
    {"snare", snare_voice, 0.18f},
    {"closed hat", closed_hat_voice, 0.025f},
    {"open hat", open_hat_voice, 0.1f},
    {"shaker", shaker_voice, 0.04f},
    {"tom", low_tom_at, 0.15f},
};

}  // namespace

TEST(DrumVoices, AtTheStartOfAHitOnlyNoiseSounds) {
    const int i = 777;
    EXPECT_EQ(kick_voice(0.0f), 0.0f);
    // Factors stay separate because float products round at each step: folding 0.65f * 0.52f into
    // one constant could change the last bit and fail the exact comparison.
    EXPECT_EQ(rim_voice(0.0f, i), voice_noise(i, -2) * 0.5f * 0.5f);
    EXPECT_EQ(snare_voice(0.0f, i), voice_noise(i, -1) * 0.65f * 0.52f);
    EXPECT_EQ(closed_hat_voice(0.0f, i), voice_noise(i, 0) * 0.2f);
    EXPECT_EQ(open_hat_voice(0.0f, i), voice_noise(i, 1) * 0.17f);
    EXPECT_EQ(shaker_voice(0.0f, i), voice_noise(i, 2) * 0.08f);
    EXPECT_EQ(tom_voice(0.0f, i, 260.0f), voice_noise(i, 3) * 0.08f);
}

TEST(DrumVoices, SoundAtTheGateAndAreSilentAfterIt) {
    const int i = 12345;  // nonzero noise on every stream
    for (const Voice& v : VOICES) {
        EXPECT_NE(v.fn(v.gate, i), 0.0f) << v.name;
        // The very next float above the gate must already be silent, so the gate itself is
        // inclusive and a table value off by one rounding fails here or on the line before.
        EXPECT_EQ(v.fn(std::nextafter(v.gate, 1.0f), i), 0.0f) << v.name;
        EXPECT_EQ(v.fn(0.2f + v.gate, i), 0.0f) << v.name;
    }
}

// Which drums and toms sound on a step, with the voices' own values.
struct StepCase {
    int step;
    // Names must match the strings looked up in the test exactly; a misspelt one counts as a
    // silent voice.
    std::vector<std::string> voices;
};

// Stable test names and messages: the step and its voices.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << "step " << c.step;
    const char* separator = ": ";
    for (const std::string& v : c.voices) {
        *os << separator << v;
        separator = ", ";
    }
}

// GoogleTest allows only letters, digits and underscores here and needs unique names, so no step
// may appear in two rows.
std::string step_name(const ::testing::TestParamInfo<StepCase>& info) {
    return "step_" + std::to_string(info.param.step);
}

class DrumSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(DrumSteps, OnlyTheMaskedVoicesSound) {
    const StepCase& c = GetParam();
    // Three milliseconds in is past zero, where the kick is silent, and before the shortest gate,
    // 0.025 s, so every voice due on the step is sounding.
    const int i = sample_in_step(4, c.step, 0.003);  // bar 4 has drums and toms
    const SongPosition pos = song_position(i);
    ASSERT_EQ(pos.step, c.step);
    const float l = pos.step_time;
    auto has = [&](const char* name) {
        for (const std::string& v : c.voices)
            if (v == name) return true;
        return false;
    };
    const float kick = has("kick") ? kick_voice(l) : 0.0f;
    const float rim = has("rim") ? rim_voice(l, i) : 0.0f;
    const float snare = has("snare") ? snare_voice(l, i) : 0.0f;
    const float hats = (has("closed hat") ? closed_hat_voice(l, i) : 0.0f) +
                       (has("open hat") ? open_hat_voice(l, i) : 0.0f) + (has("shaker") ? shaker_voice(l, i) : 0.0f);
    const MixBus drums = run_step(drum_group_step, i);
    // Hats are summed first and panned, then the centred voices are added as one group; regrouping
    // could round differently.
    EXPECT_EQ(drums.left, hats * 0.85f + (kick + rim + snare));
    EXPECT_EQ(drums.right, hats * 1.15f + (kick + rim + snare));
    EXPECT_EQ(drums.send, rim * 0.4f);

    const float low = has("low tom") ? tom_voice(l, i, 260.0f) : 0.0f;
    const float high = has("high tom") ? tom_voice(l, i, 380.0f) : 0.0f;
    const MixBus toms = run_step(tom_group_step, i);
    // The two toms lean in mirror image, and only the high one reaches the send.
    EXPECT_EQ(toms.left, low * 1.1f + high * 0.9f);
    EXPECT_EQ(toms.right, low * 0.9f + high * 1.1f);
    EXPECT_EQ(toms.send, high * 0.3f);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DrumSteps,
    ::testing::Values(StepCase{0, {"kick", "closed hat", "shaker"}},
                      StepCase{3, {"shaker"}},
                      StepCase{4, {"snare", "closed hat", "shaker"}},
                      StepCase{5, {"open hat", "shaker", "low tom"}},
                      StepCase{8, {"kick", "rim", "closed hat", "shaker", "low tom"}},
                      StepCase{13, {"kick", "open hat", "shaker"}},
                      StepCase{14, {"closed hat", "shaker", "low tom", "high tom"}}),
    step_name);

TEST(DrumBus, HatsLeanRightAndOnlyTheRimFeedsTheEcho) {
    // Step 3: the shaker alone, 0.85 left and 1.15 right.
    const int shaker_only = sample_in_step(2, 3, 0.001);
    const MixBus s = run_step(drum_group_step, shaker_only);
    // Must stop here on silence, since the next line divides by this value.
    ASSERT_NE(s.left, 0.0f);
    // The panned products and the division each round, so this ratio is compared within a few
    // float steps, not exactly.
    EXPECT_FLOAT_EQ(s.right / s.left, 1.15f / 0.85f);
    EXPECT_EQ(s.send, 0.0f);

    // Step 0 after the hats' gates: the kick alone, centred, dry.
    const int kick_only = sample_in_step(2, 0, 0.06);
    // At 0.06 s the closed hat (0.025) and shaker (0.04) have ended, while the kick (0.45) still
    // sounds.
    const MixBus k = run_step(drum_group_step, kick_only);
    EXPECT_NE(k.left, 0.0f);
    EXPECT_EQ(k.left, k.right);
    EXPECT_EQ(k.send, 0.0f);

    // Step 12 after the hat's gate: the snare alone, centred.
    const MixBus sn = run_step(drum_group_step, sample_in_step(2, 12, 0.05));
    EXPECT_NE(sn.left, 0.0f);
    EXPECT_EQ(sn.left, sn.right);
    EXPECT_EQ(sn.send, 0.0f);

    // Step 8: the rim is on the send at 0.4.
    const int rim_step = sample_in_step(2, 8, 0.002);
    EXPECT_EQ(run_step(drum_group_step, rim_step).send, rim_voice(song_position(rim_step).step_time, rim_step) * 0.4f);
}

TEST(TrackRhythm, DrumsAndTomsOnlyWhereTheSectionCallsForThem) {
    // Over every sample of bars that lack a group, the group adds nothing to
    // the mix: the mix equals the sum of the other groups alone.
    // Bars 2 and 3 have drums but no toms.
    for (int bar : {0, 1, 2, 3, 12, 13, 28, 29, 30, 31}) {
        // 2000 samples spaced 47 apart span about 2.13 s at 44100 Hz, nearly the whole 2.14 s bar
        // without running into the next.
        for (int k = 0; k < 2000; ++k) {
            const int i = sample_at(bar * 2.142857 + 0.001) + k * 47;
            const SongPosition pos = song_position(i);
            MixBus all{};
            mix_groups(pos, i, all);
            const unsigned others = pos.section_flags & ~unsigned{GROUP_DRUMS | GROUP_TOMS};
            // Bars 2 and 3 get the drum bit back whether or not the section sets it, so missing
            // drums there fail as surely as stray toms.
            const MixBus without = mix_of(pos, i, bar == 2 || bar == 3 ? others | GROUP_DRUMS : others);
            ASSERT_EQ(all.left, without.left) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.right, without.right) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.send, without.send) << "bar " << bar << " sample " << i;
        }
    }
}
