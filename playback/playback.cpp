#include "playback.h"

#include <cstdio>

#include "key_decoder.h"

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
        platform.sleep_ms(POLL_INTERVAL_MS);
        signal = platform.caught_signal();
        if (signal != 0) break;
        if (platform.key_pending() && platform.read_key() == KEY_ESC) break;
    }
    platform.clear_status();
    platform.stop_playback();
    return signal;
}
