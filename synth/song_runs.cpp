#include "song_runs.h"

#include <cstddef>

#include "primitives.h"
#include "song_clock.h"
#include "song_tables.h"

namespace {

// The whole periods in t whose remainder song_position took: (t - r) is a
// multiple of the period with at most 33 significant bits, exact in double,
// and so is its quotient.
int whole_periods(float t, float remainder, float period) {
    return static_cast<int>((static_cast<double>(t) - static_cast<double>(remainder)) / static_cast<double>(period));
}

// Every whole number the clock of a frame is made of. Each is monotonic in
// the frame, except the sixteenth and the eighth of the bar, which are
// monotonic while the bar's whole periods hold; so the frames that share a
// key with the first of them form one interval.
struct ClockKey {
    int bar;
    int step;
    int eighth_in_bar;
    int eighths;  // pattern_eighth before its remainder by 16
    int bar_periods;
    int eighth_periods;
    int pair_periods;

    bool operator==(const ClockKey&) const = default;
};

ClockKey clock_key(const SongPosition& p) {
    return {p.bar,
            p.step,
            p.eighth_in_bar,
            static_cast<int>(p.t / EIGHTH_SECONDS),
            whole_periods(p.t, p.bar_time, BAR_SECONDS),
            whole_periods(p.t, p.pattern_eighth_time, EIGHTH_SECONDS),
            whole_periods(p.t, p.pair_time, TWO_BAR_SECONDS)};
}

ClockKey clock_key(int i) {
    return clock_key(song_position(i));
}

RemainderBase remainder_base(int periods, float period) {
    const double multiple = static_cast<double>(periods) * static_cast<double>(period);
    const auto hi = static_cast<float>(multiple);
    return {hi, static_cast<float>(multiple - static_cast<double>(hi))};
}

}  // namespace

SongRun song_run(int first, int end) {
    const SongPosition p = song_position(first);
    const ClockKey key = clock_key(p);
    // The run's end by bisection: frame lo shares the key, frame hi does not
    // (or is the end).
    int lo = first;
    int hi = end;
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (clock_key(mid) == key) {
            lo = mid;
        } else {
            hi = mid;
        }
    }

    SongRun run{};
    run.first_frame = first;
    run.end_frame = hi;
    run.bar = p.bar;
    run.step = p.step;
    run.eighth_in_bar = p.eighth_in_bar;
    run.pattern_eighth = p.pattern_eighth;
    run.chord_row = p.chord_row;
    run.section_flags = p.section_flags;
    run.bar_start = remainder_base(key.bar_periods, BAR_SECONDS);
    run.pattern_eighth_start = remainder_base(key.eighth_periods, EIGHTH_SECONDS);
    run.pair_start = remainder_base(key.pair_periods, TWO_BAR_SECONDS);

    run.notes = song_notes(p);
    return run;
}
