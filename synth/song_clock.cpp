// Computes the musical clock of each sample.
#include <cmath>

#include "float_eval.h"
#include "song_clock.h"
#include "song_tables.h"

namespace {

// Returns fmodf(x, y) for finite x >= 0 and y > 0 without the library's
// bit-by-bit loop. Every step is exact in double: the quotient is below 2^9
// for song times, so q * y and x - q * y need at most 33 significant bits,
// and the remainder, a multiple of y's last place below y, fits a float
// exactly. The quotient comes from a multiplication by 1/y; when that rounds
// it one off, the remainder leaves [0, y) and is corrected, so the result is
// fmodf's bit for bit.
float exact_fmod(float x, float y, double inverse_y) {
    const double q = std::floor(static_cast<double>(x) * inverse_y);
    double r = static_cast<double>(x) - q * static_cast<double>(y);
    if (r < 0.0) r += static_cast<double>(y);
    if (r >= static_cast<double>(y)) r -= static_cast<double>(y);
    return static_cast<float>(r);
}

constexpr double PER_BAR = 1.0 / static_cast<double>(BAR_SECONDS);
constexpr double PER_EIGHTH = 1.0 / static_cast<double>(EIGHTH_SECONDS);
constexpr double PER_TWO_BARS = 1.0 / static_cast<double>(TWO_BAR_SECONDS);

}  // namespace

float song_fmod(float x, float y) {
    return exact_fmod(x, y, 1.0 / static_cast<double>(y));
}

SongPosition song_position(int i) {
    SongPosition p{};
    // A multiplication by the rounded period, not a division by the rate.
    p.t = static_cast<float>(i) * SAMPLE_PERIOD;
    p.bar = static_cast<int>(p.t / BAR_SECONDS);
    p.bar_time = exact_fmod(p.t, BAR_SECONDS, PER_BAR);
    const float q = p.bar_time / STEP_SECONDS;
    p.step = static_cast<int>(q);
    p.step_time = (q - static_cast<float>(p.step)) * STEP_SECONDS;
    const float e = p.bar_time / EIGHTH_SECONDS;
    p.eighth_in_bar = static_cast<int>(e);
    p.eighth_time = (e - static_cast<float>(p.eighth_in_bar)) * EIGHTH_SECONDS;
    p.pattern_eighth = static_cast<int>(p.t / EIGHTH_SECONDS) % 16;
    p.pattern_eighth_time = exact_fmod(p.t, EIGHTH_SECONDS, PER_EIGHTH);
    p.pair_time = exact_fmod(p.t, TWO_BAR_SECONDS, PER_TWO_BARS);
    p.chord_row = p.bar % 4;
    p.section_flags = SECTION_FLAGS[static_cast<std::size_t>((p.bar / 2) & 15)];
    return p;
}
