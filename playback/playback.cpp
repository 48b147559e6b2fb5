#include "playback.h"

#include <cstdio>

#include "key_decoder.h"

namespace {

// Takes every key that is waiting; true when one of them is ESC, which then
// ends the wait at this poll however many keys came before it. An input that
// never runs dry (a device given as standard input) is read for one poll
// interval at most, so that the clock and the signals are still looked at.
bool esc_among_waiting_keys(PlaybackPlatform& platform) {
    const std::uint32_t first = platform.tick_ms();
    while (platform.key_pending()) {
        if (platform.read_key() == KEY_ESC) return true;
        if (platform.tick_ms() - first >= POLL_INTERVAL_MS) break;
    }
    return false;
}

}  // namespace

int play_and_wait(const char* path, std::uint32_t track_ms, PlaybackPlatform& platform) {
    // What is on standard output comes before a warning on standard error,
    // also when both go to one log.
    std::fflush(stdout);
    const bool sound = platform.start_playback(path);
    std::fputs("Playing... press ESC to stop.\n", stdout);
    std::fflush(stdout);

    const std::uint32_t start = platform.tick_ms();
    int signal = 0;
    for (;;) {
        // Unsigned difference: correct across the counter's wrap-around.
        const std::uint32_t elapsed = platform.tick_ms() - start;
        if (elapsed >= playback_wait_ms(track_ms)) break;
        platform.show_status(elapsed, track_ms, sound);
        platform.wait_for_key(POLL_INTERVAL_MS);
        signal = platform.caught_signal();
        if (signal != 0) break;
        if (esc_among_waiting_keys(platform)) break;
    }
    platform.clear_status();
    platform.stop_playback();
    return signal;
}
