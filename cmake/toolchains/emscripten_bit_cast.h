// std::bit_cast for a standard library that lacks it (libc++ before 14, as in
// Debian's emscripten 3.1.6), from the compiler's builtin; included ahead of
// every source by cmake/toolchains/emscripten.cmake.
#pragma once

#ifdef __cplusplus
#include <bit>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif
