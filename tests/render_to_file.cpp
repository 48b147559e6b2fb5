// Renders the track and writes it as a WAV file, nothing else: the synthesis
// and the writer alone, small enough to build for other processors and
// systems (scripts/check-same-bytes.sh), where the whole program is not built.
// Says on standard output which vector level rendered it, so that a check
// that forces one with TALLOWMERRIN_SIMD can tell whether it was used.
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
    std::printf("rendered on %s\n", simd_level_name(render_level(chosen_simd_level())));
    return save_wav(argv[1], track.data(), TRACK_FRAMES) ? 0 : 1;
}
