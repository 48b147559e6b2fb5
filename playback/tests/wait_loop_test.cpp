#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <map>
#include <vector>

#include "key_decoder.h"
#include "playback.h"

// The track's length: 68.571 s.
constexpr std::uint32_t TRACK_MS = 68571;

namespace {

// A clock that moves only when the loop waits, and keys that arrive at given
// times; records what the loop does.
class FakePlatform final : public PlaybackPlatform {
public:
    explicit FakePlatform(std::uint32_t start_tick) : now_(start_tick), start_(start_tick) {}

    std::map<std::uint32_t, std::vector<int>> keys_at;  // elapsed ms -> keys arriving then
    std::uint32_t sleep_overrun_ms = 0;                  // extra time each full wait takes
    std::uint32_t signal_at_ms = UINT32_MAX;
    bool sound = true;
    // A wait that ends when a key arrives, as the POSIX wait's poll does;
    // else it sleeps its whole time, as on Windows.
    bool wakes_for_keys = false;

    std::vector<std::uint32_t> poll_starts;  // elapsed ms at each wait
    std::vector<std::uint32_t> poll_ends;
    int keys_read = 0;
    std::vector<std::size_t> keys_read_at_poll;  // the number of waits before each key read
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
        stopped_after_clear = cleared;
    }
    std::uint32_t tick_ms() override { return now_; }
    void wait_for_key(std::uint32_t ms) override {
        poll_starts.push_back(now_ - start_);
        std::uint32_t until = now_ - start_ + ms + sleep_overrun_ms;
        if (wakes_for_keys && !queue_.empty()) until = now_ - start_;
        if (wakes_for_keys && !keys_at.empty() && keys_at.begin()->first < until) {
            until = std::max(keys_at.begin()->first, now_ - start_);
        }
        now_ = start_ + until;
        poll_ends.push_back(until);
        for (auto it = keys_at.begin(); it != keys_at.end() && it->first <= until;) {
            for (int k : it->second) queue_.push_back(k);
            it = keys_at.erase(it);
        }
    }
    void sleep_ms(std::uint32_t ms) override {
        ++sleeps;
        const bool waking = wakes_for_keys;
        wakes_for_keys = false;
        wait_for_key(ms);
        wakes_for_keys = waking;
    }
    int sleeps = 0;
    bool key_pending() override { return !queue_.empty(); }
    int read_key() override {
        ++keys_read;
        keys_read_at_poll.push_back(poll_starts.size());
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
    EXPECT_EQ(p.poll_starts.size(), 1u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, OtherKeysAreAllTakenAtTheirPollAndIgnored) {
    FakePlatform p(0);
    p.keys_at[25] = {'a', KEY_SEQUENCE, ' '};
    p.keys_at[1000] = {KEY_ESC};
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // The three keys on the first poll, then ESC at the poll after 1000 ms.
    EXPECT_EQ(p.keys_read_at_poll, (std::vector<std::size_t>{1, 1, 1, 34}));
    EXPECT_EQ(p.poll_starts.size(), 34u);
    EXPECT_EQ(p.queued(), 0u);
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, EscQueuedBehindOtherKeysEndsItAtTheSamePoll) {
    // A paste, or a thousand arrow keys, and ESC after them.
    for (const std::size_t ahead : {std::size_t{1}, std::size_t{100}, std::size_t{1000}}) {
        SCOPED_TRACE(ahead);
        FakePlatform p(0);
        std::vector<int> keys(ahead, KEY_SEQUENCE);
        keys.push_back(KEY_ESC);
        keys.push_back('z');  // after the ESC: left where it is
        p.keys_at[40] = keys;
        EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
        EXPECT_EQ(p.poll_starts.size(), 2u);
        EXPECT_EQ(p.keys_read, static_cast<int>(ahead) + 1);
        EXPECT_EQ(p.queued(), 1u);
    }
}

TEST(WaitLoop, AKeyThatArrivesDuringAWaitThatWakesIsTakenAtOnce) {
    FakePlatform p(7);
    p.wakes_for_keys = true;
    p.keys_at[100] = {'q'};
    p.keys_at[130] = {KEY_SEQUENCE, KEY_ESC};
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    // Waits from 0, 30, 60 and 90, cut short at 100 by the q; the next from
    // 100, cut short at 130, where ESC ends it rather than at 150 or 160.
    EXPECT_EQ(p.poll_ends, (std::vector<std::uint32_t>{30, 60, 90, 100, 130}));
    EXPECT_EQ(p.keys_read, 3);
}

// Standard input from a device, or a key held down faster than it is read:
// keys that are always there, each taking key_cost_ms to read.
class EndlessKeys final : public PlaybackPlatform {
public:
    explicit EndlessKeys(std::uint32_t key_cost_ms) : key_cost_ms_(key_cost_ms) {}
    bool start_playback(const char*) override { return true; }
    void stop_playback() override {}
    std::uint32_t tick_ms() override { return now_; }
    // Returns at once: a key is always there.
    void wait_for_key(std::uint32_t) override { ++key_waits; }
    void sleep_ms(std::uint32_t ms) override {
        now_ += ms;
        ++sleeps;
        most_keys_between_sleeps = std::max(most_keys_between_sleeps, keys_since_sleep_);
        keys_since_sleep_ = 0;
    }
    bool key_pending() override { return true; }
    int read_key() override {
        now_ += key_cost_ms_;
        ++keys_since_sleep_;
        return 'x';
    }
    int caught_signal() override { return now_ >= 5000 ? SIGTERM : 0; }
    void show_status(std::uint32_t, std::uint32_t, bool) override {}
    void clear_status() override {}

    int key_waits = 0;
    int sleeps = 0;
    int most_keys_between_sleeps = 0;

private:
    std::uint32_t key_cost_ms_;
    std::uint32_t now_ = 0;
    int keys_since_sleep_ = 0;
};

TEST(WaitLoop, AnInputThatNeverRunsDryStillLetsTheWaitEnd) {
    // Each poll reads for one interval at most, then the clock and the
    // signals are looked at again.
    EndlessKeys p(1);
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), SIGTERM);
}

TEST(WaitLoop, AnInputThatNeverRunsDryIsReadABoundedAmountAPoll) {
    // Keys that cost nothing to read: without a bound the loop would spin.
    // Each poll takes MAX_KEYS_PER_POLL keys, and the wait then sleeps a
    // whole interval instead of waiting for a key that is always there.
    EndlessKeys p(0);
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), SIGTERM);
    EXPECT_EQ(p.sleeps, 5000 / static_cast<int>(POLL_INTERVAL_MS) + 1);
    EXPECT_EQ(p.most_keys_between_sleeps, MAX_KEYS_PER_POLL);
    EXPECT_EQ(p.key_waits, 1) << "only the first poll waits for a key";
}

TEST(WaitLoop, EscBehindAPollsWorthOfKeysEndsItAtTheNextPoll) {
    FakePlatform p(0);
    p.wakes_for_keys = true;
    std::vector<int> keys(MAX_KEYS_PER_POLL + 10, 'x');
    keys.push_back(KEY_ESC);
    p.keys_at[100] = keys;
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), 0);
    EXPECT_EQ(p.keys_read, MAX_KEYS_PER_POLL + 11);
    EXPECT_EQ(p.sleeps, 1) << "the keys left over wait out one interval";
    EXPECT_EQ(p.queued(), 0u);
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
    EXPECT_LT(p.poll_starts.back(), playback_wait_ms(TRACK_MS));
    EXPECT_GE(p.poll_starts.back() + 47, playback_wait_ms(TRACK_MS));
    EXPECT_EQ(p.stops, 1);
}

TEST(WaitLoop, ASignalEndsItAndIsReturned) {
    FakePlatform p(0);
    p.signal_at_ms = 300;
    EXPECT_EQ(play_and_wait("x.wav", TRACK_MS, p), SIGINT);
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
    EXPECT_EQ(p.stops, 1);
}
