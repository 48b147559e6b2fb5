#include "playback.h"

#include <cstdio>

#include "key_decoder.h"
#include "standard_output.h"

namespace {

enum class Keys { taken, esc, more_waiting };

// Takes the keys that are waiting, at most MAX_KEYS_PER_POLL of them and for
// one poll interval at most, so that an input that never runs dry (a device
// given as standard input) leaves the clock and the signals looked at; esc
// when one of them is ESC, which then ends the wait at this poll however many
// keys came before it; more_waiting when keys were left for the next poll.
Keys take_waiting_keys(PlaybackPlatform& platform) {
    const std::uint32_t first = platform.tick_ms();
    for (int taken = 0; platform.key_pending(); ++taken) {
        if (taken == MAX_KEYS_PER_POLL || platform.tick_ms() - first >= POLL_INTERVAL_MS) return Keys::more_waiting;
        if (platform.read_key() == KEY_ESC) return Keys::esc;
    }
    return Keys::taken;
}

}  // namespace

int play_and_wait(const char* path, std::uint32_t track_ms, PlaybackPlatform& platform) {
    // What is on standard output comes before a warning on standard error,
    // also when both go to one log.
    std::fflush(stdout);
    const bool sound = platform.start_playback(path);
    std::fputs("Playing... press ESC to stop.\n", stdout);
    // Nobody reads standard output any more, or it is full: the program
    // stops now rather than play the track to nobody (the caller says why;
    // where a closed pipe's SIGPIPE was caught, the program ends by it).
    if (!flush_standard_output()) {
        platform.stop_playback();
        return platform.caught_signal();
    }

    const std::uint32_t start = platform.tick_ms();
    int signal = 0;
    bool keys_left = false;
    for (;;) {
        // Unsigned difference: correct across the counter's wrap-around.
        const std::uint32_t elapsed = platform.tick_ms() - start;
        if (elapsed >= playback_wait_ms(track_ms)) break;
        platform.show_status(elapsed, track_ms, sound);
        // Keys left over from a flood wait for the next interval: a wait for
        // a key would return at once.
        if (keys_left) {
            platform.sleep_ms(POLL_INTERVAL_MS);
        } else {
            platform.wait_for_key(POLL_INTERVAL_MS);
        }
        signal = platform.caught_signal();
        if (signal != 0) break;
        // Standard output's reader has gone since the Playing line: the next
        // write fails, as the Playing line's would have, and the program
        // stops the same way, by SIGPIPE or saying why.
        if (platform.output_unread()) {
            std::fputc('\n', stdout);
            flush_standard_output();
            signal = platform.caught_signal();
            break;
        }
        const Keys keys = take_waiting_keys(platform);
        if (keys == Keys::esc) break;
        keys_left = keys == Keys::more_waiting;
    }
    platform.clear_status();
    platform.stop_playback();
    return signal;
}
