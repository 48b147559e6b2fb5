// The floating-point environment the float functions assume: rounding to
// nearest, and subnormals neither flushed to zero in results nor read as
// zero in operands. Another rounding mode, or SSE's FTZ and DAZ or ARM's FZ
// bits, change their results. A thread can check its own environment before
// it calls them.
#pragma once

#include <cfenv>

// True when the calling thread's environment is the one the functions assume.
bool float_environment_is_default();

// For its lifetime, the calling thread runs in the default floating-point
// environment; the thread's own is restored at the end. A caller may have set
// another rounding mode or flush-to-zero, and a new thread may inherit its
// creator's, so every thread that computes results to keep holds one of these.
class DefaultFloatEnvironment {
public:
    DefaultFloatEnvironment();
    ~DefaultFloatEnvironment();
    DefaultFloatEnvironment(const DefaultFloatEnvironment&) = delete;
    DefaultFloatEnvironment& operator=(const DefaultFloatEnvironment&) = delete;

private:
    std::fenv_t saved_;
    [[maybe_unused]] unsigned saved_sse_control_;  // x86's MXCSR, where there is one
};
