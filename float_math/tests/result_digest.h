// The digest of the float functions' results: per function, the sum modulo
// 2^64 of a one-to-one mix of each (input, result) pair over all 2^32 inputs.
// A sum does not depend on the order of its terms, so threads add their
// shares in any order, and it changes when any one result does. The digest of
// the correctly rounded results is pinned in results.digest.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bit_cast.h"

// splitmix64's finaliser, one-to-one on 64 bits.
inline std::uint64_t result_digest_mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

inline std::uint64_t result_digest_term(std::uint32_t input, float result) {
    std::uint32_t r = float_math_detail::bit_cast<std::uint32_t>(result);
    if ((r & 0x7fffffffu) > 0x7f800000u) r = 0x7fc00000u;  // NaN's sign and payload vary by processor
    return result_digest_mix((static_cast<std::uint64_t>(input) << 32) | r);
}

// The line that results.digest holds: sin, exp, exp2 and tanh in that order.
inline std::string results_digest_line(std::uint64_t sin, std::uint64_t exp, std::uint64_t exp2, std::uint64_t tanh) {
    char line[96];
    std::snprintf(line, sizeof line, "sin %016llx exp %016llx exp2 %016llx tanh %016llx",
                  static_cast<unsigned long long>(sin), static_cast<unsigned long long>(exp),
                  static_cast<unsigned long long>(exp2), static_cast<unsigned long long>(tanh));
    return line;
}
