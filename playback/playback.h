// The playback stage: start the written file playing, wait for ESC or the
// end of the track, stop.
#pragma once

#include <cstdint>
#include <memory>

// How long the wait runs for a track of track_ms: the track plus half a second.
constexpr std::uint32_t playback_wait_ms(std::uint32_t track_ms) {
    return track_ms + 500;
}
constexpr std::uint32_t POLL_INTERVAL_MS = 30;
// The most keys one poll takes. An input that never runs dry (</dev/zero,
// yes |) is read this far, and the wait then sleeps out its interval, so that
// it costs about what a silent terminal does; an ESC behind a paste of this
// many keys still ends the wait at the next poll.
constexpr int MAX_KEYS_PER_POLL = 4096;

// What the wait needs from the operating system.
class PlaybackPlatform {
public:
    virtual ~PlaybackPlatform() = default;
    // Starts playing the file in the background and returns at once; false
    // (after a warning on standard error) when there will be no sound.
    virtual bool start_playback(const char* path) = 0;
    // Stops the sound; harmless when it has ended already.
    virtual void stop_playback() = 0;
    // A millisecond counter with an arbitrary origin that wraps around: the
    // time the track has had to play (the POSIX wait leaves out the time the
    // process spent stopped; Windows counts it, as its sound plays on).
    virtual std::uint32_t tick_ms() = 0;
    // Waits ms, or less where the system can tell that a key has arrived
    // (the POSIX wait polls standard input; Windows sleeps the whole time).
    virtual void wait_for_key(std::uint32_t ms) = 0;
    // Waits ms whatever input comes; a terminating signal cuts it short.
    virtual void sleep_ms(std::uint32_t ms) = 0;
    virtual bool key_pending() = 0;
    virtual int read_key() = 0;
    // The number of a terminating signal caught during the wait, else 0.
    virtual int caught_signal() = 0;
    virtual void show_status(std::uint32_t elapsed_ms, std::uint32_t track_ms, bool sound) = 0;
    virtual void clear_status() = 0;
    // True when standard output is a pipe whose reader has gone, so that the
    // next write to it would fail (POSIX; false where the system cannot
    // tell without writing).
    virtual bool output_unread() { return false; }
};

// Plays the file, a track of track_ms, and waits. Returns 0, or the number
// of the signal that ended the wait.
int play_and_wait(const char* path, std::uint32_t track_ms, PlaybackPlatform& platform);

// This machine's sound device, opened while the file to play is still being
// written, so that playback starts as soon as the file is in place. It takes
// no sample before play_and_wait is given it with the file; dropped unused,
// as after a failed write, it closes the device. Nothing is printed: a
// failure to open is play_and_wait's to report, where it would be without
// it. (Windows' sound service opens its device for the file it is given:
// there it holds nothing.)
class EarlySound {
public:
    // Starts opening the device for 16-bit PCM of channels at frame_rate
    // and returns at once.
    EarlySound(int channels, unsigned frame_rate);
    ~EarlySound();
    EarlySound(const EarlySound&) = delete;
    EarlySound& operator=(const EarlySound&) = delete;

    // Closes the device unused. False when the thread that opens it had to
    // be left behind, stuck in the sound library: the process must then end
    // with _exit, since that thread may hold locks that the library's exit
    // handlers would wait for.
    bool close();

    struct State;  // each system's own
    State* state() { return state_.get(); }

private:
    std::unique_ptr<State> state_;
};

// The same on this machine's sound device, keyboard and clock. file_fd, when
// not -1, is open for reading on the file written at path: playback reads it
// instead of opening path again, and closes it. early, when given, is the
// device opened for it, which playback takes over.
int play_and_wait(const char* path, int file_fd, std::uint32_t track_ms, EarlySound* early = nullptr);

// Ends the process as this platform's shell expects of a program stopped by
// the signal that play_and_wait returned. Playback and the terminal have been
// given back by then.
[[noreturn]] void exit_by_signal(int signal);
