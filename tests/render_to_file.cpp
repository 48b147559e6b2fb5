// Renders the track and writes it as a WAV file, nothing else: the synthesis
// and the writer alone, small enough to build for other processors and
// systems (scripts/check-same-bytes.sh), where the whole program is not built.
// Usage: render_to_file PATH [threads]
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "wav_writer.h"
#include "render.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_to_file PATH [threads]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    std::vector<float> track(TRACK_SAMPLES);
    render_track(StereoBuffer(track), threads);
    return save_wav(argv[1], track.data(), TRACK_FRAMES) ? 0 : 1;
}
