// Renders the track, writes it as a WAV file and plays it.
#include <cstdio>
#include <cstdlib>

#include "playback.h"
#include "process.h"
#include "wav_writer.h"
#include "render.h"

int main(int argc, char** argv) {
    open_closed_standard_streams();
    const char* path = argc >= 2 ? argv[1] : "tallowmerrin.wav";

    auto* buffer = static_cast<float*>(std::calloc(TRACK_SAMPLES, sizeof(float)));
    if (buffer == nullptr) {
        std::fputs("error: out of memory\n", stderr);
        return 1;
    }

    std::fputs("Rendering tallwomerrin ... produced with native code c++ by kest^sprindlet", stdout);
    std::fflush(stdout);
    render_track(StereoBuffer(buffer, TRACK_SAMPLES));
    std::fputs(" ... done\n", stdout);

    std::printf("Writing %s... ", path);
    std::fflush(stdout);
    if (!save_wav(path, buffer, TRACK_FRAMES)) {
        std::free(buffer);
        return 1;
    }
    std::fputs("done\n", stdout);
    std::free(buffer);

    const int signal = play_and_wait(path, TRACK_MS);
    if (signal != 0) exit_by_signal(signal);  // Ctrl+C, SIGTERM or a hang-up
    return 0;
}
