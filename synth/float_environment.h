// The floating-point environment the synthesis is defined in: round to
// nearest, no flush of subnormals to zero. The voices and the float functions
// give the file's bits only there.
#pragma once

#include <cfenv>

// For its lifetime, the calling thread runs in the default floating-point
// environment; the thread's own is restored at the end. A caller may have set
// another rounding mode or flush-to-zero, and a new thread may inherit its
// creator's, so every thread that renders holds one of these.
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
