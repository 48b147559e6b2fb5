// The float functions' bit_cast: std::bit_cast where the standard library has
// it, else the compiler's builtin, as for libc++ before 14 (Debian's
// emscripten 3.1.6, which builds the web page).
#pragma once

#include <bit>

namespace float_math_detail {

#if defined(__cpp_lib_bit_cast)
using std::bit_cast;
#else
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
    return __builtin_bit_cast(To, from);
}
#endif

}  // namespace float_math_detail
