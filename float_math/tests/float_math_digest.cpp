// Prints a digest of the results of the float functions of float_math.h
// over every stride-th input and the neighbourhoods of the exceptional inputs,
// so that builds for other compilers, flags and processors can be compared
// with the native build, which the exhaustive check proves correct. Needs only
// the four function files: it runs where MPFR does not (cross builds).
//
// Usage: float_math_digest [stride [threads]]
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "float_math.h"
#include "float_math_exceptions.h"

namespace {

// splitmix64's finaliser: a one-to-one mix of the (input, result) pair, so
// that the sum over all pairs changes when any result does.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

std::uint64_t term(std::uint32_t input, float result) {
    std::uint32_t r = std::bit_cast<std::uint32_t>(result);
    if ((r & 0x7fffffffu) > 0x7f800000u) r = 0x7fc00000u;  // NaN's sign and payload vary by processor
    return mix((static_cast<std::uint64_t>(input) << 32) | r);
}

using Function = float (*)(float);

std::uint64_t digest(Function f, std::uint32_t stride, unsigned threads,
                     const std::vector<std::uint32_t>& extra) {
    std::atomic<std::uint64_t> sum{0};
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            std::uint64_t s = 0;
            for (std::uint64_t i = static_cast<std::uint64_t>(k) * stride; i < (std::uint64_t{1} << 32);
                 i += static_cast<std::uint64_t>(threads) * stride) {
                const std::uint32_t b = static_cast<std::uint32_t>(i);
                s += term(b, f(std::bit_cast<float>(b)));
            }
            sum += s;
        });
    }
    for (auto& t : pool) t.join();
    std::uint64_t s = sum;
    for (std::uint32_t b : extra) s += term(b, f(std::bit_cast<float>(b)));
    return s;
}

template <std::size_t N>
std::vector<std::uint32_t> around(const float_math_detail::Exception (&table)[N]) {
    std::vector<std::uint32_t> v;
    for (const auto& e : table) {
        for (std::uint32_t d = 0; d < 33; ++d) {
            v.push_back(e.input + d - 16);
            v.push_back((e.input + d - 16) ^ 0x80000000u);
        }
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t stride = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
    unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (stride == 0) {
        std::fprintf(stderr, "float_math_digest: the stride must be at least 1\n");
        return 2;
    }
    std::printf("sin %016llx exp %016llx exp2 %016llx tanh %016llx\n",
                static_cast<unsigned long long>(digest(float_sin, stride, threads, around(SIN_EXCEPTIONS))),
                static_cast<unsigned long long>(digest(float_exp, stride, threads, around(EXP_EXCEPTIONS))),
                static_cast<unsigned long long>(digest(float_exp2, stride, threads, around(EXP2_EXCEPTIONS))),
                static_cast<unsigned long long>(digest(float_tanh, stride, threads, around(TANH_EXCEPTIONS))));
    return 0;
}
