#include "float_environment.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

// MXCSR at reset: every exception masked, round to nearest, flush-to-zero and
// denormals-are-zero off. mingw-w64's fesetenv(FE_DFL_ENV) leaves MXCSR as it
// is, so it is set here on every x86 target.
[[maybe_unused]] constexpr unsigned DEFAULT_SSE_CONTROL = 0x1f80;

}  // namespace

DefaultFloatEnvironment::DefaultFloatEnvironment() : saved_{}, saved_sse_control_(0) {
#if defined(__SSE__)
    saved_sse_control_ = _mm_getcsr();
#endif
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
#if defined(__SSE__)
    _mm_setcsr(DEFAULT_SSE_CONTROL);
#endif
}

DefaultFloatEnvironment::~DefaultFloatEnvironment() {
    std::fesetenv(&saved_);
#if defined(__SSE__)
    _mm_setcsr(saved_sse_control_);
#endif
}
