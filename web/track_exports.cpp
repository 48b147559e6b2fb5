// The track for JavaScript: the render and the WAV file of the program, as
// functions of a WebAssembly module (web/render_worker.js in the page,
// web/tools/render_in_node.js under node).
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <span>

#include "render.h"
#include "wav_writer.h"

// Hands the render's progress to the page: Module.onRenderProgress(frames_done).
EM_JS(void, report_render_progress, (int frames_done), {
    if (Module["onRenderProgress"]) Module["onRenderProgress"](frames_done);
});

namespace {

float* rendered_track = nullptr;  // from track_render until track_write_wav

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int track_frames() {
    return TRACK_FRAMES;
}

EMSCRIPTEN_KEEPALIVE int track_sample_rate() {
    return SAMPLE_RATE;
}

EMSCRIPTEN_KEEPALIVE int track_ms() {
    return static_cast<int>(TRACK_MS);
}

// Renders the whole track on the calling thread, the only one a page without
// shared memory has. 0 when memory is short.
EMSCRIPTEN_KEEPALIVE int track_render() {
    std::free(rendered_track);
    rendered_track = static_cast<float*>(std::calloc(TRACK_SAMPLES, sizeof(float)));
    if (rendered_track == nullptr) return 0;
    // One thread finishes the blocks in order: each one is the render's
    // progress so far.
    render_track_blocks(1, [](int first_frame, std::span<const float> frames) {
        std::copy(frames.begin(), frames.end(), rendered_track + 2 * static_cast<std::ptrdiff_t>(first_frame));
        report_render_progress(first_frame + static_cast<int>(frames.size() / 2));
    });
    return 1;
}

// Writes the rendered track as the program's WAV file at path, in the
// module's file system, and releases the track. 0 when there is no track or
// the writer failed; it has then printed why on standard error.
EMSCRIPTEN_KEEPALIVE int track_write_wav(const char* path) {
    if (rendered_track == nullptr) return 0;
    const bool written = save_wav(path, rendered_track, TRACK_FRAMES);
    std::free(rendered_track);
    rendered_track = nullptr;
    return written ? 1 : 0;
}

}  // extern "C"
