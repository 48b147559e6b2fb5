#include "ping_pong_delay.h"

#include "float_eval.h"

void ping_pong_step(PingPongDelay& delay, MixBus& bus) {
    const int r = delay.counter % DELAY_LINE_LENGTH;
    const int w = (delay.counter + DELAY_REPEAT_FRAMES) % DELAY_LINE_LENGTH;
    ++delay.counter;
    const float a = delay.left_line[r];
    const float b = delay.right_line[r];
    // Each repeat crosses to the other line and falls by 0.38 x 0.65.
    delay.right_line[w] = a * 0.38f * 0.65f + bus.send * 0.4f;
    delay.left_line[w] = b * 0.38f * 0.65f + bus.send * 0.6f;
    delay.right_smooth += (b - delay.right_smooth) * 0.3f;
    delay.left_smooth += (a - delay.left_smooth) * 0.3f;
    bus.right += delay.right_smooth * 0.25f;
    bus.left += delay.left_smooth * 0.25f;
}
