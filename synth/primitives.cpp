#include "primitives.h"

#include "float_math.h"

float note_to_hz(int n) {
    // 0.083333336 is 1/12: from semitones to octaves.
    return float_exp2(static_cast<float>(n - 69) * 0.083333336f) * 440.0f;
}
