// Renders the track and writes it as a WAV file, nothing else: the synthesis
// and the writer alone, small enough to build for other processors and
// systems (scripts/check-same-bytes.sh), where the whole program is not built.
// Says on standard output which vector level rendered it, so that a check
// that forces one with TALLOWMERRIN_SIMD can tell whether it was used.
// --level renders on that level whether proven or not, as the proof of its
// block code must (float_math/tests/prove_form.cmake); it exits with status
// 77 (not run) when this build or processor lacks the level.
// --chosen prints the level the program would run (TALLOWMERRIN_SIMD read,
// its warning given) and renders nothing.
// Usage: render_to_file PATH [threads] [--level LEVEL] | --chosen
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wav_writer.h"
#include "render.h"
#include "track_level.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--chosen") == 0) {
        std::printf("chosen: %s\n", simd_level_name(chosen_track_level()));
        return 0;
    }
    SimdLevel level{};
    bool named = false;
    if (argc >= 4 && std::strcmp(argv[argc - 2], "--level") == 0) {
        if (!simd_level_from_name(argv[argc - 1], level)) {
            std::fprintf(stderr, "render_to_file: no vector level is called \"%s\"\n", argv[argc - 1]);
            return 2;
        }
        if (!simd_level_available(level)) {
            std::printf("%s not run: %s\n", argv[argc - 1], simd_level_unusable_reason(level));
            return 77;
        }
        named = true;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_to_file PATH [threads] [--level LEVEL]\n");
        return 2;
    }
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    if (!named) level = chosen_track_level();
    std::vector<float> track(TRACK_SAMPLES);
    if (!render_track(StereoBuffer(track), threads, level)) {
        std::fprintf(stderr, "render_to_file: out of memory: not even the echo and one block fit\n");
        return 1;
    }
    std::printf("rendered on %s\n", simd_level_name(render_level(level)));
    return save_wav(argv[1], track.data(), TRACK_FRAMES) ? 0 : 1;
}
