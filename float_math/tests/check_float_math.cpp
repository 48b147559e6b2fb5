// Exhaustive check of the float functions of float_math.h: every one of
// the 2^32 inputs against the oracle (oracle_math.h). sin and tanh are
// odd and rounding to nearest is symmetric, so the oracle's value for -x is
// the negated value for x: it is computed once for both. Also compares the
// oracle with MPFR alone on every 4096th input, to show its shortcut holds.
// Prints, per function, the inputs checked, the mismatches and the time taken,
// then the digest of the results (result_digest.h), which must be the one
// pinned in results.digest: with no mismatch it is the digest of the
// correctly rounded results, which builds elsewhere are compared with. Exits
// with status 1 on any mismatch or another digest.
//
// Usage: check_float_math [threads]
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "float_math_under_test.h"
#include "oracle_math.h"
#include "float_math.h"
#include "result_digest.h"
#include "thread_count.h"

namespace {

constexpr std::uint64_t CHUNK = 1u << 16;
constexpr std::uint64_t INPUTS = std::uint64_t{1} << 32;
constexpr std::uint32_t SAMPLE_EVERY = 4096;

struct Counts {
    std::uint64_t checked = 0, mismatches = 0, mpfr_calls = 0, sampled = 0, sample_differs = 0;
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
                    const float x = std::bit_cast<float>(bits);
                    bool used_mpfr = false;
                    const float expected = oracle_float(f, x, &used_mpfr);
                    c.mpfr_calls += used_mpfr;
                    for (int side = 0; side < (odd ? 2 : 1); ++side) {
                        const float input = side ? -x : x;
                        const float want = side ? -expected : expected;
                        const float actual = ours(f, input);
                        ++c.checked;
                        c.digest += result_digest_term(std::bit_cast<std::uint32_t>(input), actual);
                        if (!same_result(actual, want)) {
                            ++c.mismatches;
                            std::lock_guard<std::mutex> g(lock);
                            if (printed++ < 20) {
                                std::printf("  MISMATCH %s(%a) [0x%08x]: ours %a, correctly rounded %a\n",
                                            math_function_name(f), static_cast<double>(input),
                                            std::bit_cast<std::uint32_t>(input), static_cast<double>(actual),
                                            static_cast<double>(want));
                            }
                        }
                    }
                    if (bits % SAMPLE_EVERY == 0 && !used_mpfr) {
                        ++c.sampled;
                        const float alone = mpfr_float(f, x);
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
            total.sample_differs += c.sample_differs;
            total.digest += c.digest;
        });
    }
    for (auto& t : pool) t.join();
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = thread_count(argc, argv);
    std::printf("Every float input against the correctly rounded value, %u threads\n", threads);
    std::fflush(stdout);
    bool ok = true;
    std::uint64_t digests[4] = {};
    for (MathFunction f : MATH_FUNCTIONS) {
        const auto start = std::chrono::steady_clock::now();
        const Counts c = check(f, threads);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-4s: %llu inputs checked, %llu mismatches, %.1f s (oracle asked MPFR for %llu; "
                    "oracle = MPFR alone on %llu other sampled inputs, %llu differ)\n",
                    math_function_name(f), static_cast<unsigned long long>(c.checked),
                    static_cast<unsigned long long>(c.mismatches), seconds,
                    static_cast<unsigned long long>(c.mpfr_calls), static_cast<unsigned long long>(c.sampled),
                    static_cast<unsigned long long>(c.sample_differs));
        std::fflush(stdout);
        if (c.mismatches != 0 || c.sample_differs != 0 || c.checked != INPUTS) ok = false;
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
