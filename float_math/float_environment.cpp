#include "float_environment.h"

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
#include <xmmintrin.h>
#endif

bool float_environment_is_default() {
    if (std::fegetround() != FE_TONEAREST) return false;
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    // MXCSR: flush-to-zero (bit 15), denormals-are-zero (bit 6), and the
    // rounding control (bits 13 and 14), which fegetround may not read.
    const unsigned csr = _mm_getcsr();
    if ((csr & 0x8040u) != 0 || (csr & 0x6000u) != 0) return false;
#elif defined(__aarch64__)
    // FPCR: flush-to-zero (bit 24) and the rounding mode (bits 22 and 23).
    std::uint64_t fpcr;
    __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
    if ((fpcr & ((1u << 24) | (3u << 22))) != 0) return false;
#endif
    return true;
}

namespace {

// MXCSR at reset: every exception masked, round to nearest, flush-to-zero and
// denormals-are-zero off. mingw-w64's fesetenv(FE_DFL_ENV) leaves MXCSR as it
// is, so it is set here on every x86 target.
[[maybe_unused]] constexpr unsigned DEFAULT_SSE_CONTROL = 0x1f80;

}  // namespace

DefaultFloatEnvironment::DefaultFloatEnvironment() : saved_{}, saved_sse_control_(0) {
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    saved_sse_control_ = _mm_getcsr();
#endif
    std::fegetenv(&saved_);
    std::fesetenv(FE_DFL_ENV);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    _mm_setcsr(DEFAULT_SSE_CONTROL);
#endif
}

DefaultFloatEnvironment::~DefaultFloatEnvironment() {
    std::fesetenv(&saved_);
#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE__))
    _mm_setcsr(saved_sse_control_);
#endif
}
