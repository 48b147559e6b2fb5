// Exhaustive check of the float functions of float_math.h: every one of
// the 2^32 inputs against the oracle (oracle_math.h). sin and tanh are
// odd and rounding to nearest is symmetric, so the oracle's value for -x is
// the negated value for x: it is computed once for both. On a sample of one
// input in 4096, chosen by a hash of its bits (so that it holds inputs of
// every binade and every pattern of significant bits), the check also shows
// that the oracle's shortcut holds: the C library's double result is within
// the bound the oracle relies on (LIBM_RELATIVE_ERROR_RELIED_ON) of MPFR's
// value at 128 bits, and the oracle's float is MPFR's.
// Prints, per function, the inputs checked, the mismatches, the sample's
// largest relative error of the C library and the time taken, then the
// digest of the results (result_digest.h), which must be the one pinned in
// results.digest: with no mismatch it is the digest of the correctly rounded
// results, which builds elsewhere are compared with. Exits with status 1 on
// any mismatch, any sampled input beyond the bound, or another digest.
//
// Usage: check_float_math [threads] [--sample SEED]
//   --sample: instead of every input, the sampled re-check of the proofs
//   (sample_inputs.h) against the oracle, and the digest of the sample's
//   results, which float_math_digest --sample SEED of a cross build must
//   print too.
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bit_cast.h"
#include "float_math_under_test.h"
#include "oracle_math.h"
#include "float_math.h"
#include "result_digest.h"
#include "sample_inputs.h"
#include "thread_count.h"

namespace {

constexpr std::uint64_t CHUNK = 1u << 16;
constexpr std::uint64_t INPUTS = std::uint64_t{1} << 32;

// splitmix64's finaliser: a one-to-one mix of the input's bits. An input is
// in the sample when the top 12 bits of its mix are zero.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}
bool sampled(std::uint32_t bits) { return mix(bits) >> 52 == 0; }

struct Counts {
    std::uint64_t checked = 0, mismatches = 0, mpfr_calls = 0;
    std::uint64_t sampled = 0, bound_checked = 0, beyond_bound = 0, sample_differs = 0;
    double worst_libm_error = 0;
    std::uint64_t digest = 0;  // of our results
};

Counts check(MathFunction f, unsigned threads) {
    const bool odd = f == MathFunction::sin || f == MathFunction::tanh;
    const std::uint64_t inputs = odd ? INPUTS / 2 : INPUTS;  // odd: the positive bit patterns, and their negatives
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    Counts total;
    int printed = 0;
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&] {
            Counts c;
            for (;;) {
                const std::uint64_t begin = next.fetch_add(CHUNK);
                if (begin >= inputs) break;
                for (std::uint64_t i = begin; i < begin + CHUNK; ++i) {
                    const std::uint32_t bits = static_cast<std::uint32_t>(i);
                    const float x = float_math_detail::bit_cast<float>(bits);
                    bool used_mpfr = false;
                    const float expected = oracle_float(f, x, &used_mpfr);
                    c.mpfr_calls += used_mpfr;
                    for (int side = 0; side < (odd ? 2 : 1); ++side) {
                        const float input = side ? -x : x;
                        const float want = side ? -expected : expected;
                        const float actual = ours(f, input);
                        ++c.checked;
                        c.digest += result_digest_term(float_math_detail::bit_cast<std::uint32_t>(input), actual);
                        if (!same_result(actual, want)) {
                            ++c.mismatches;
                            std::lock_guard<std::mutex> g(lock);
                            if (printed++ < 20) {
                                std::printf("  MISMATCH %s(%a) [0x%08x]: ours %a, correctly rounded %a\n",
                                            math_function_name(f), static_cast<double>(input),
                                            float_math_detail::bit_cast<std::uint32_t>(input), static_cast<double>(actual),
                                            static_cast<double>(want));
                            }
                        }
                    }
                    if (sampled(bits)) {
                        ++c.sampled;
                        if (oracle_relies_on_libm_bound(libm_double(f, static_cast<double>(x)))) {
                            ++c.bound_checked;
                            const double e = libm_relative_error(f, x);
                            if (e > c.worst_libm_error) c.worst_libm_error = e;
                            if (!(e <= LIBM_RELATIVE_ERROR_RELIED_ON)) {
                                ++c.beyond_bound;
                                std::lock_guard<std::mutex> g(lock);
                                std::printf("  C LIBRARY BEYOND THE ORACLE'S BOUND %s(%a): relative error %a\n",
                                            math_function_name(f), static_cast<double>(x), e);
                            }
                        }
                        const float alone = used_mpfr ? expected : mpfr_float(f, x);
                        if (!same_result(alone, expected)) {
                            ++c.sample_differs;
                            std::lock_guard<std::mutex> g(lock);
                            std::printf("  ORACLE DIFFERS FROM MPFR %s(%a): oracle %a, MPFR %a\n",
                                        math_function_name(f), static_cast<double>(x),
                                        static_cast<double>(expected), static_cast<double>(alone));
                        }
                    }
                }
            }
            std::lock_guard<std::mutex> g(lock);
            total.checked += c.checked;
            total.mismatches += c.mismatches;
            total.mpfr_calls += c.mpfr_calls;
            total.sampled += c.sampled;
            total.bound_checked += c.bound_checked;
            total.beyond_bound += c.beyond_bound;
            total.sample_differs += c.sample_differs;
            total.digest += c.digest;
            if (c.worst_libm_error > total.worst_libm_error) total.worst_libm_error = c.worst_libm_error;
        });
    }
    for (auto& t : pool) t.join();
    return total;
}

}  // namespace

// The sampled re-check: every input of sample_inputs::sample against the
// oracle, one thread.
int check_sample(const char* seed) {
    std::printf("A sample of the float inputs (seed %s) against the correctly rounded value\n", seed);
    bool ok = true;
    std::uint64_t digests[4] = {};
    for (MathFunction f : MATH_FUNCTIONS) {
        const bool odd = f == MathFunction::sin || f == MathFunction::tanh;
        std::vector<float> inputs;
        for (const auto& s : sample_inputs::functions()) {
            if (std::string(s.name) == math_function_name(f)) {
                inputs = sample_inputs::sample(s, sample_inputs::seed_of(seed), sample_inputs::RANDOM);
            }
        }
        std::uint64_t mismatches = 0;
        for (float x : inputs) {
            const bool negate = odd && std::signbit(x);
            const float expected = oracle_float(f, negate ? -x : x, nullptr);
            const float want = negate ? -expected : expected;
            const float actual = ours(f, x);
            digests[static_cast<int>(f)] += result_digest_term(float_math_detail::bit_cast<std::uint32_t>(x), actual);
            if (!same_result(actual, want)) {
                if (mismatches++ < 20) {
                    std::printf("  MISMATCH %s(%a) [0x%08x]: ours %a, correctly rounded %a\n", math_function_name(f),
                                static_cast<double>(x), float_math_detail::bit_cast<std::uint32_t>(x), static_cast<double>(actual),
                                static_cast<double>(want));
                }
            }
        }
        std::printf("%-4s: %zu inputs checked, %llu mismatches\n", math_function_name(f), inputs.size(),
                    static_cast<unsigned long long>(mismatches));
        if (mismatches != 0 || inputs.empty()) ok = false;
    }
    std::printf("digest of the sample's results: %s\n",
                results_digest_line(digests[0], digests[1], digests[2], digests[3]).c_str());
    if (!ok) {
        std::fprintf(stderr, "check_float_math: the functions are not correctly rounded on the sample\n");
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--sample") return check_sample(argv[i + 1]);
    }
    const unsigned threads = thread_count(argc, argv);
    std::printf("Every float input against the correctly rounded value, %u threads\n", threads);
    std::fflush(stdout);
    bool ok = true;
    std::uint64_t digests[4] = {};
    for (MathFunction f : MATH_FUNCTIONS) {
        const auto start = std::chrono::steady_clock::now();
        const Counts c = check(f, threads);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-4s: %llu inputs checked, %llu mismatches, %.1f s (oracle asked MPFR for %llu)\n",
                    math_function_name(f), static_cast<unsigned long long>(c.checked),
                    static_cast<unsigned long long>(c.mismatches), seconds,
                    static_cast<unsigned long long>(c.mpfr_calls));
        std::printf("      sample of %llu inputs: the C library's double within 2^%.1f of MPFR on the %llu where "
                    "the oracle relies on 2^%.0f (%llu beyond); oracle = MPFR on all but %llu\n",
                    static_cast<unsigned long long>(c.sampled),
                    c.worst_libm_error > 0 ? std::log2(c.worst_libm_error) : -INFINITY,
                    static_cast<unsigned long long>(c.bound_checked), std::log2(LIBM_RELATIVE_ERROR_RELIED_ON),
                    static_cast<unsigned long long>(c.beyond_bound), static_cast<unsigned long long>(c.sample_differs));
        std::fflush(stdout);
        if (c.mismatches != 0 || c.sample_differs != 0 || c.beyond_bound != 0 || c.checked != INPUTS) ok = false;
        digests[static_cast<int>(f)] = c.digest;
    }
    if (!ok) {
        std::fprintf(stderr, "check_float_math: the functions or the oracle are not correctly rounded\n");
        return 1;
    }
    const std::string digest = results_digest_line(digests[0], digests[1], digests[2], digests[3]);
    std::printf("digest of the results: %s\n", digest.c_str());
    std::ifstream pinned_file(RESULTS_DIGEST_FILE);
    std::string pinned;
    std::getline(pinned_file, pinned);
    if (pinned != digest) {
        std::fprintf(stderr, "check_float_math: %s holds \"%s\", not the digest of the correctly rounded results\n",
                     RESULTS_DIGEST_FILE, pinned.c_str());
        return 1;
    }
    return 0;
}
