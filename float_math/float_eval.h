// The synthesis is single-precision arithmetic evaluated exactly as written.
// x87 registers keep float and double results in extended precision, which
// changes the samples and breaks the exact steps of the float functions, so a
// build that would write another file stops here. CMake selects SSE2 for
// 32-bit x86 itself.
#pragma once

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "float arithmetic is evaluated in extended precision (x87); build with -msse2 -mfpmath=sse"
#endif
