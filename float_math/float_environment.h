// The floating-point environment the float functions assume: rounding to
// nearest, and subnormals neither flushed to zero in results nor read as
// zero in operands. Another rounding mode, or SSE's FTZ and DAZ or ARM's FZ
// bits, change their results. A thread can check its own environment before
// it calls them.
#pragma once

// True when the calling thread's environment is the one the functions assume.
bool float_environment_is_default();
