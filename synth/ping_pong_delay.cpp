#include "ping_pong_delay.h"

#include <algorithm>

#include "float_eval.h"
#include "vector_lanes.h"

namespace {

// The echo's formulas, for one frame (a float) and for four (FloatLanes<4>
// below). Each repeat crosses to the other line and falls by 0.38 x 0.65:
// these return what a frame writes into the right line from what it read
// from the left one, a, and into the left line from what it read from the
// right one, b.
template <typename L>
L right_line_feed(L a, L send) {
    return a * 0.38f * 0.65f + send * 0.4f;
}

template <typename L>
L left_line_feed(L b, L send) {
    return b * 0.38f * 0.65f + send * 0.6f;
}

// Returns the smoothed return after a frame that read line.
float smoothed(float smooth, float line) {
    return smooth + (line - smooth) * 0.3f;
}

// Returns what the smoothed return adds into its side of the mix.
float echo_return(float smooth) {
    return smooth * 0.25f;
}

}  // namespace

void ping_pong_step(PingPongDelay& delay, MixBus& bus) {
    const int r = delay.counter % DELAY_LINE_LENGTH;
    const int w = (delay.counter + DELAY_REPEAT_FRAMES) % DELAY_LINE_LENGTH;
    ++delay.counter;
    const float a = delay.left_line[r];
    const float b = delay.right_line[r];
    delay.right_line[w] = right_line_feed(a, bus.send);
    delay.left_line[w] = left_line_feed(b, bus.send);
    delay.right_smooth = smoothed(delay.right_smooth, b);
    delay.left_smooth = smoothed(delay.left_smooth, a);
    bus.right += echo_return(delay.right_smooth);
    bus.left += echo_return(delay.left_smooth);
}

namespace {

// DISJOINT_FRAMES is the most frames whose line cells read and written never meet: the cells written lie
// DELAY_REPEAT_FRAMES (17718) ahead of those read, and 13152 behind them round the ring.
constexpr int DISJOINT_FRAMES = DELAY_LINE_LENGTH - DELAY_REPEAT_FRAMES;

// Feeds the lines over n frames from read cell r and write cell w, neither wrapping. The cells read are none of
// those written, so the frames are independent, and they go four at a time whatever the processor: each lane is
// one frame's arithmetic, and four lanes are a vector register nearly everywhere.
void feed_lines(float* left_line, float* right_line, int r, int w, const float* send, int n) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const FloatLanes<4> a = load_lanes<FloatLanes<4>>(left_line + r + k);
        const FloatLanes<4> b = load_lanes<FloatLanes<4>>(right_line + r + k);
        const FloatLanes<4> s = load_lanes<FloatLanes<4>>(send + k);
        store_lanes(right_line + w + k, right_line_feed(a, s));
        store_lanes(left_line + w + k, left_line_feed(b, s));
    }
    for (; k < n; ++k) {
        const float a = left_line[r + k];
        const float b = right_line[r + k];
        right_line[w + k] = right_line_feed(a, send[k]);
        left_line[w + k] = left_line_feed(b, send[k]);
    }
}

}  // namespace

void ping_pong_block(PingPongDelay& delay, float* left, float* right, const float* send, int frames) {
    for (int done = 0; done < frames;) {
        const int r = delay.counter % DELAY_LINE_LENGTH;
        const int w = (delay.counter + DELAY_REPEAT_FRAMES) % DELAY_LINE_LENGTH;
        const int n = std::min({frames - done, DELAY_LINE_LENGTH - r, DELAY_LINE_LENGTH - w, DISJOINT_FRAMES});
        // The lines first: the cells they write are not those read, so the
        // smoothing below reads what each frame read before its writes.
        feed_lines(delay.left_line, delay.right_line, r, w, send + done, n);
        // The smoothing is the one recursion from frame to frame.
        float left_smooth = delay.left_smooth;
        float right_smooth = delay.right_smooth;
        const float* a = delay.left_line + r;
        const float* b = delay.right_line + r;
        for (int k = 0; k < n; ++k) {
            right_smooth = smoothed(right_smooth, b[k]);
            left_smooth = smoothed(left_smooth, a[k]);
            right[done + k] += echo_return(right_smooth);
            left[done + k] += echo_return(left_smooth);
        }
        delay.left_smooth = left_smooth;
        delay.right_smooth = right_smooth;
        delay.counter += n;
        done += n;
    }
}
