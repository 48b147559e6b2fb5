/*
 * Runs play_and_wait against a platform whose time passes only in sleep_ms, so a wait of over a
 * minute takes no real time and the counts are exact. A test sets when keys or a signal arrive,
 * runs the loop, then checks its return value and the calls recorded. The expected counts rest on
 * a 30 ms sleep per poll and on a wait 500 ms longer than the track.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <map>
#include <vector>

#include "key_decoder.h"
#include "playback.h"

// The track's length: 68.571 s.
constexpr std::uint32_t TRACK_MS = 68571;

namespace {

// A clock that moves only when the loop sleeps, and keys that arrive at given
// times; records what the loop does.
class FakePlatform final : public PlaybackPlatform {
public:
    explicit FakePlatform(std::uint32_t start_tick) : now_(start_tick), start_(start_tick) {}

    std::map<std::uint32_t, std::vector<int>> keys_at;  // elapsed ms -> keys arriving then
    std::uint32_t sleep_overrun_ms = 0;                  // extra time each sleep takes
    // No signal by default: the runs here never reach this time.
    std::uint32_t signal_at_ms = UINT32_MAX;
    bool sound = true;

    std::vector<std::uint32_t> poll_starts;  // elapsed ms at each sleep
    int keys_read = 0;
    int starts = 0;
    int stops = 0;
    bool stopped_after_clear = false;
    int status_draws = 0;
    bool cleared = false;

    bool start_playback(const char*) override {
        ++starts;
        return sound;
    }
    void stop_playback() override {
        ++stops;
        // Copied at the stop itself, so a clear_status() that came later would not count.
        stopped_after_clear = cleared;
    }
    std::uint32_t tick_ms() override { return now_; }
    void sleep_ms(std::uint32_t ms) override {
        poll_starts.push_back(now_ - start_);
        now_ += ms + sleep_overrun_ms;
        // Unsigned subtraction survives a wrap of the clock: a start of 0xFFFFFF00 and a now of
        // 0x2C give 0x12C, 300 ms.
        const std::uint32_t elapsed = now_ - start_;
        // The map is ordered by time, so the walk can end at the first entry still ahead. Erasing
        // an entry keeps its keys from being queued again by the next sleep.
        for (auto it = keys_at.begin(); it != keys_at.end() && it->first <= elapsed;) {
            for (int k : it->second) queue_.push_back(k);
            it = keys_at.erase(it);
        }
    }
    bool key_pending() override { return !queue_.empty(); }
    // Call only while key_pending() is true: front() of an empty vector is undefined.
    int read_key() override {
        ++keys_read;
        const int k = queue_.front();
        queue_.erase(queue_.begin());
        return k;
    }
    int caught_signal() override { return now_ - start_ >= signal_at_ms ? SIGINT : 0; }
    void show_status(std::uint32_t, std::uint32_t, bool) override { ++status_draws; }
    void clear_status() override { cleared = true; }

    std::size_t queued() const { return queue_.size(); }

private:
    std::uint32_t now_;
    std::uint32_t start_;
    std::vector<int> queue_;
};

}  // namespace

TEST(WaitLoop, RunsItsFullLengthWithoutKeys) {
    FakePlatform p(1000);
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // Polls start at 0, 30, ..., 69060 ms: none once 69071 ms have passed.
    ASSERT_EQ(p.poll_starts.size(), 2303u);
    EXPECT_EQ(p.poll_starts.back(), 69060u);
    EXPECT_EQ(p.starts, 1);
    EXPECT_EQ(p.stops, 1);
    EXPECT_TRUE(p.stopped_after_clear);
}

TEST(WaitLoop, EscEndsItWithinOnePoll) {
    FakePlatform p(5);
    p.keys_at[10] = {KEY_ESC};
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // The first sleep ends at 30 ms, past the key's 10, so ESC is read before a second one starts.
    EXPECT_EQ(p.poll_starts.size(), 1u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, OtherKeysAreConsumedOnePerPollAndIgnored) {
    FakePlatform p(0);
    p.keys_at[25] = {'a', KEY_SEQUENCE, ' '};
    p.keys_at[1000] = {KEY_ESC};
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // Three keys read on the first three polls, then ESC at the poll after 1000 ms.
    EXPECT_EQ(p.keys_read, 4);
    // The 34th sleep ends at 34 * 30 = 1020 ms, the first to reach 1000.
    EXPECT_EQ(p.poll_starts.size(), 34u);
    EXPECT_EQ(p.queued(), 0u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, TickWrapAroundDoesNotEndTheWait) {
    FakePlatform p(0xFFFFFF00u);  // wraps 256 ms in
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    EXPECT_EQ(p.poll_starts.size(), 2303u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, SlowSleepsStartNoPollPastTheEnd) {
    FakePlatform p(42);
    p.sleep_overrun_ms = 17;  // each poll takes 47 ms
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // The last sleep starts at 1469 * 47 = 69043 ms, before the end at 69071; another would start
    // at 69090.
    EXPECT_LT(p.poll_starts.back(), playback_wait_ms(TRACK_MS));
    EXPECT_GE(p.poll_starts.back() + 47, playback_wait_ms(TRACK_MS));
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, ASignalEndsItAndIsReturned) {
    FakePlatform p(0);
    p.signal_at_ms = 300;
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), SIGINT);
    // Sleeps start at 0 to 270 ms; the tenth brings the clock to 300, where caught_signal() first
    // gives SIGINT.
    EXPECT_EQ(p.poll_starts.size(), 10u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, WithoutSoundTheWaitStillRuns) {
    FakePlatform p(0);
    p.sound = false;
    p.keys_at[3000] = {KEY_ESC};
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    EXPECT_EQ(p.poll_starts.size(), 100u);
    EXPECT_EQ(p.status_draws, 100);
    // The stop is expected even though start_playback() returned false.
    EXPECT_EQ(p.stops, 1);
}
