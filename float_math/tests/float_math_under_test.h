// The float function of float_math.h that an oracle function name stands for.
#pragma once

#include "oracle_math.h"
#include "float_math.h"

inline float ours(MathFunction f, float x) {
    switch (f) {
        case MathFunction::sin: return float_sin(x);
        case MathFunction::exp: return float_exp(x);
        case MathFunction::exp2: return float_exp2(x);
        case MathFunction::tanh: return float_tanh(x);
    }
    return 0;
}
