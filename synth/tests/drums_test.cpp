#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "bus_helpers.h"
#include "primitives.h"
#include "song_tables.h"
#include "voices.h"

namespace {

struct Voice {
    const char* name;
    float (*fn)(float, int);
    float gate;
};

float kick_at(float l, int) { return kick_voice(l); }
float low_tom_at(float l, int i) { return tom_voice(l, i, LOW_TOM_HZ); }
float high_tom_at(float l, int i) { return tom_voice(l, i, HIGH_TOM_HZ); }

const Voice VOICES[] = {
    {"kick", kick_at, 0.45f},
    {"rim", rim_voice<float>, 0.05f},
    {"snare", snare_voice<float>, 0.18f},
    {"closed hat", closed_hat_voice<float>, 0.025f},
    {"open hat", open_hat_voice<float>, 0.1f},
    {"shaker", shaker_voice<float>, 0.04f},
    {"tom", low_tom_at, 0.15f},
};

// The centred sum of the voices that sound on a row's step, from the voices
// themselves: what both channels would hold without a pan.
float shaker_at(float l, int i) { return shaker_voice(l, i); }
float closed_hat_and_shaker(float l, int i) { return closed_hat_voice(l, i) + shaker_voice(l, i); }
float open_hat_and_shaker(float l, int i) { return open_hat_voice(l, i) + shaker_voice(l, i); }

enum class Lean { CENTRED, RIGHT, LEFT, MIXED };

// Where a sound sits between the speakers: 0 centred, 1 hard right, -1 hard
// left.
float pan_position(const MixBus& b) {
    return (b.right - b.left) / (b.right + b.left);
}

}  // namespace

TEST(DrumVoices, SoundAtTheGateAndAreSilentAfterIt) {
    const int i = 12345;  // nonzero noise on every stream
    for (const Voice& v : VOICES) {
        EXPECT_NE(v.fn(v.gate, i), 0.0f) << v.name;
        EXPECT_EQ(v.fn(std::nextafter(v.gate, 1.0f), i), 0.0f) << v.name;
        EXPECT_EQ(v.fn(0.2f + v.gate, i), 0.0f) << v.name;
    }
}

TEST(DrumBus, HatsLeanRightTomsApartAndOnlyRimAndHighTomFeedTheEcho) {
    // One step of bar 2 (drums) or bar 4 (toms) each, at an offset where only the voices named sound: the gates
    // are the closed hat's 0.025 s, the shaker's 0.04 s, the rim's 0.05 s, the open hat's 0.1 s and the kick's
    // 0.45 s.
    struct Case {
        const char* what;
        GroupStep group;
        int bar;
        int step;
        double offset;
        float (*dry)(float, int);  // nullptr where several pans mix
        Lean lean;
        bool feeds_echo;
    };
    const Case cases[] = {
        {"shaker alone", drum_group_step, 2, 3, 0.001, shaker_at, Lean::RIGHT, false},
        {"closed hat and shaker", drum_group_step, 2, 1, 0.001, closed_hat_and_shaker, Lean::RIGHT, false},
        {"open hat and shaker", drum_group_step, 2, 5, 0.001, open_hat_and_shaker, Lean::RIGHT, false},
        {"kick alone", drum_group_step, 2, 0, 0.06, kick_at, Lean::CENTRED, false},
        {"snare alone", drum_group_step, 2, 12, 0.05, snare_voice<float>, Lean::CENTRED, false},
        {"rim with kick, closed hat and shaker", drum_group_step, 2, 8, 0.002, nullptr, Lean::MIXED, true},
        {"kick alone after the rim", drum_group_step, 2, 8, 0.06, kick_at, Lean::CENTRED, false},
        {"low tom alone", tom_group_step, 4, 2, 0.001, low_tom_at, Lean::LEFT, false},
        {"high tom alone", tom_group_step, 4, 1, 0.001, high_tom_at, Lean::RIGHT, true},
    };
    // Each group's leaning voices sit equally far from the centre, on their sides: the hats together, the toms
    // mirrored.
    std::map<GroupStep, float> distance;
    for (const Case& c : cases) {
        const int i = sample_in_step(c.bar, c.step, c.offset);
        const MixBus b = run_step(c.group, i);
        ASSERT_NE(b.left, 0.0f) << c.what;
        EXPECT_EQ(b.send != 0.0f, c.feeds_echo) << c.what;
        if (c.lean == Lean::MIXED) continue;
        const float dry = c.dry(song_position(i).step_time, i);
        if (c.lean == Lean::CENTRED) {
            EXPECT_EQ(b.left, dry) << c.what;
            EXPECT_EQ(b.right, dry) << c.what;
            continue;
        }
        // A pan moves the sound without changing its level: the channels sum to twice the centred voice, and
        // both sound, in phase.
        EXPECT_NEAR(b.left + b.right, 2.0f * dry, 1e-6f * std::fabs(dry)) << c.what;
        const float d = pan_position(b) * (c.lean == Lean::RIGHT ? 1.0f : -1.0f);
        EXPECT_GT(d, 0.0f) << c.what;
        EXPECT_LT(d, 1.0f) << c.what;
        const float first = distance.try_emplace(c.group, d).first->second;
        EXPECT_NEAR(d, first, 1e-6f) << c.what;
    }
}

TEST(TrackRhythm, DrumsAndTomsOnlyWhereTheSectionCallsForThem) {
    // Over every sample of bars that lack a group, the group adds nothing to
    // the mix: the mix equals the sum of the other groups alone.
    // Bars 2 and 3 have drums but no toms.
    for (int bar : {0, 1, 2, 3, 12, 13, 28, 29, 30, 31}) {
        for (int k = 0; k < 2000; ++k) {
            const int i = sample_at(bar * double{BAR_SECONDS} + 0.001) + k * 47;
            const SongPosition pos = song_position(i);
            MixBus all{};
            mix_groups(pos, i, all);
            const unsigned others = pos.section_flags & ~unsigned{GROUP_DRUMS | GROUP_TOMS};
            const MixBus without = mix_of(pos, i, bar == 2 || bar == 3 ? others | GROUP_DRUMS : others);
            ASSERT_EQ(all.left, without.left) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.right, without.right) << "bar " << bar << " sample " << i;
            ASSERT_EQ(all.send, without.send) << "bar " << bar << " sample " << i;
        }
    }
}
