// The track for JavaScript, a block at a time, as functions of a WebAssembly
// module: the dry mix of any block, which several instances may compute at
// once; the echo of the blocks in order, which one instance computes; and
// the master and the WAV samples of an echoed block, again on any instance.
// web/render_worker.js runs them in the page's workers,
// web/tools/render_in_node.js under node. The blocks, and the stages each
// goes through, are synth's own, those of the native render's pipeline
// (block_pipeline.h), so the file is the same.
#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstdint>
#include <memory>
#include <new>

#include "block_bus.h"
#include "block_kernels.h"
#include "block_pipeline.h"
#include "ping_pong_delay.h"
#include "render.h"
#include "simd_level.h"
#include "wav_writer.h"
#include "track_level.h"

namespace {

// The block that JavaScript fills and reads: the mix leaves its dry left,
// right and send here, the echo adds its returns to the left and right here,
// and the master takes them from here.
BlockBus bus;
// A finished block: its mastered frames, their 16-bit samples in the file's
// byte order, and those samples as Web Audio plays them, left then right.
float mastered[2 * BLOCK_FRAMES];
std::int16_t pcm[2 * BLOCK_FRAMES];
float playback_left[BLOCK_FRAMES];
float playback_right[BLOCK_FRAMES];
unsigned char header[WAV_HEADER_BYTES];
std::unique_ptr<PingPongDelay> echo;

// The block code of the level a check named (track_use_level), or else of
// the level the program picks, as on every other target.
char level_name[32];
const BlockKernels* named = nullptr;

const BlockKernels& kernels() {
    static const BlockKernels& chosen = named ? *named : block_kernels(chosen_track_level());
    return chosen;
}

int frames_of(int block) {
    return block_frames(TRACK_FRAMES, block);
}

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

// Room for the name of the vector level a check asks for
// (track_use_level), which JavaScript writes there.
EMSCRIPTEN_KEEPALIVE char* track_level_name_room() {
    return level_name;
}

// Runs the block code of the level named in track_level_name_room from the
// first block on, proven or not, as the proofs and checks of each level do
// (render_to_file --level natively). 0 when no level has that name, this
// module has no code for it or the engine cannot run it, or when a block
// was already mixed.
EMSCRIPTEN_KEEPALIVE int track_use_level() {
    level_name[sizeof level_name - 1] = '\0';
    SimdLevel level;
    if (!simd_level_from_name(level_name, level) || !simd_level_available(level)) return 0;
    const BlockKernels& asked = block_kernels(level);
    named = &asked;
    return &kernels() == &asked ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE int track_blocks() {
    return block_count(TRACK_FRAMES);
}

EMSCRIPTEN_KEEPALIVE int track_block_first_frame(int block) {
    return block_first_frame(block);
}

EMSCRIPTEN_KEEPALIVE int track_block_frames(int block) {
    return frames_of(block);
}

// Where the block's left, right and send are, each an array of floats.
EMSCRIPTEN_KEEPALIVE float* track_bus_left() {
    return bus.left;
}

EMSCRIPTEN_KEEPALIVE float* track_bus_right() {
    return bus.right;
}

EMSCRIPTEN_KEEPALIVE float* track_bus_send() {
    return bus.send;
}

// The dry sum of the block's frames into the bus.
EMSCRIPTEN_KEEPALIVE void track_mix_block(int block) {
    kernels().mix(block_first_frame(block), frames_of(block), bus);
}

// A silent echo at its start, for finishing the blocks from the first on,
// and the file's header. 0 when memory is short.
EMSCRIPTEN_KEEPALIVE int track_finish_start() {
    echo.reset(new (std::nothrow) PingPongDelay{});
    build_wav_header(header, TRACK_FRAMES);
    return echo ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const unsigned char* track_wav_header() {
    return header;
}

// Echoes the mixed block in the bus in place, as the native pipeline's echo
// stage does: the block must be the one after the block echoed last (the
// one stage that goes in order).
EMSCRIPTEN_KEEPALIVE void track_echo_block(int block) {
    echo_block(*echo, bus, frames_of(block));
}

// Masters the echoed block in the bus and makes its samples: track_block_pcm's
// 4 * frames bytes of the file and track_playback_left's and _right's floats.
// Any instance may do it, in any order.
EMSCRIPTEN_KEEPALIVE void track_master_block(int block) {
    const int frames = frames_of(block);
    kernels().master(block_first_frame(block), frames, bus, mastered);
    pcm16_from_floats(mastered, 2 * frames, pcm);
    pcm16_to_little_endian(pcm, 2 * frames);
    // The samples as the file holds them, each divided by 32768, four frames
    // at a time: a frame is one 32-bit lane (the file is little-endian, as
    // WebAssembly is), left in its low half, right in its high half, which
    // arithmetic shifts take out with their signs.
    int k = 0;
    const v128_t scale = wasm_f32x4_splat(32768.0f);
    for (; k + 4 <= frames; k += 4) {
        const v128_t both = wasm_v128_load(pcm + 2 * k);
        const v128_t lefts = wasm_i32x4_shr(wasm_i32x4_shl(both, 16), 16);
        const v128_t rights = wasm_i32x4_shr(both, 16);
        wasm_v128_store(playback_left + k, wasm_f32x4_div(wasm_f32x4_convert_i32x4(lefts), scale));
        wasm_v128_store(playback_right + k, wasm_f32x4_div(wasm_f32x4_convert_i32x4(rights), scale));
    }
#pragma clang loop vectorize(disable)
    for (; k < frames; ++k) {
        playback_left[k] = static_cast<float>(pcm[2 * k]) / 32768.0f;
        playback_right[k] = static_cast<float>(pcm[2 * k + 1]) / 32768.0f;
    }
}

// Echoes and masters the block, which must be the block after the one
// finished last.
EMSCRIPTEN_KEEPALIVE void track_finish_block(int block) {
    track_echo_block(block);
    track_master_block(block);
}

EMSCRIPTEN_KEEPALIVE const std::int16_t* track_block_pcm() {
    return pcm;
}

EMSCRIPTEN_KEEPALIVE const float* track_playback_left() {
    return playback_left;
}

EMSCRIPTEN_KEEPALIVE const float* track_playback_right() {
    return playback_right;
}

// Releases the echo once the last block is finished.
EMSCRIPTEN_KEEPALIVE void track_finish_end() {
    echo.reset();
}

}  // extern "C"
