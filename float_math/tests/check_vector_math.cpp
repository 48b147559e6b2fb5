// Exhaustive check of the vector forms of the float functions: every one of
// the 2^32 inputs through each array function of vector_arrays.h at every
// level this machine runs, against the scalar function of float_math.h
// (which check_float_math proves correctly rounded on every input), compared
// as bits, NaNs included. The scalar results of a block of inputs are
// computed once and compared with every level's.
// Prints, per function and level, the inputs checked, the mismatches and the
// time spent in that level's code (summed over the threads), and exits with
// status 1 on any mismatch.
//
// Usage: check_vector_math [threads]
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "float_math.h"
#include "simd_level.h"
#include "vector_arrays.h"

namespace {

constexpr std::uint64_t BLOCK = 1u << 16;
constexpr std::uint64_t INPUTS = std::uint64_t{1} << 32;

using ArrayFunction = void (*)(SimdLevel, const float*, float*, std::size_t);

struct Function {
    const char* name;
    float (*scalar)(float);
    ArrayFunction array;
};

constexpr Function FUNCTIONS[] = {
    {"sin", float_sin, sin_array},
    {"exp", float_exp, exp_array},
    {"exp2", float_exp2, exp2_array},
    {"tanh", float_tanh, tanh_array},
};

struct LevelCounts {
    std::uint64_t checked = 0, mismatches = 0;
    double seconds = 0;
};

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the scalar function's time; fills one count per level.
double check(const Function& f, const std::vector<SimdLevel>& levels, unsigned threads,
             std::vector<LevelCounts>& total) {
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    double scalar_seconds = 0;
    int printed = 0;
    total.assign(levels.size(), LevelCounts{});
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&] {
            std::vector<float> in(BLOCK), want(BLOCK), got(BLOCK);
            std::vector<LevelCounts> mine(levels.size());
            double scalar = 0;
            for (;;) {
                const std::uint64_t begin = next.fetch_add(BLOCK);
                if (begin >= INPUTS) break;
                for (std::uint64_t i = 0; i < BLOCK; ++i) {
                    in[i] = std::bit_cast<float>(static_cast<std::uint32_t>(begin + i));
                }
                auto start = std::chrono::steady_clock::now();
                for (std::uint64_t i = 0; i < BLOCK; ++i) want[i] = f.scalar(in[i]);
                scalar += since(start);
                for (std::size_t l = 0; l < levels.size(); ++l) {
                    start = std::chrono::steady_clock::now();
                    f.array(levels[l], in.data(), got.data(), BLOCK);
                    mine[l].seconds += since(start);
                    mine[l].checked += BLOCK;
                    for (std::uint64_t i = 0; i < BLOCK; ++i) {
                        if (std::bit_cast<std::uint32_t>(got[i]) == std::bit_cast<std::uint32_t>(want[i])) continue;
                        ++mine[l].mismatches;
                        std::lock_guard<std::mutex> g(lock);
                        if (printed++ < 20) {
                            std::printf("  MISMATCH %s at %s, input 0x%08x: vector 0x%08x, scalar 0x%08x\n", f.name,
                                        simd_level_name(levels[l]), static_cast<std::uint32_t>(begin + i),
                                        std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]));
                        }
                    }
                }
            }
            std::lock_guard<std::mutex> g(lock);
            scalar_seconds += scalar;
            for (std::size_t l = 0; l < levels.size(); ++l) {
                total[l].checked += mine[l].checked;
                total[l].mismatches += mine[l].mismatches;
                total[l].seconds += mine[l].seconds;
            }
        });
    }
    for (auto& t : pool) t.join();
    return scalar_seconds;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    std::vector<SimdLevel> levels;
    for (SimdLevel l : {SimdLevel::generic, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512, SimdLevel::neon}) {
        if (simd_level_available(l)) levels.push_back(l);
    }
    std::printf("Every float input through the vector code of each level against the scalar function, %u threads\n",
                threads);
    std::fflush(stdout);
    bool ok = true;
    for (const Function& f : FUNCTIONS) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<LevelCounts> counts;
        const double scalar_seconds = check(f, levels, threads, counts);
        std::printf("%-4s: %.1f s (scalar %.1f s of thread time)\n", f.name, since(start), scalar_seconds);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            std::printf("  %-7s %llu inputs checked, %llu mismatches, %.1f s of thread time\n",
                        simd_level_name(levels[l]), static_cast<unsigned long long>(counts[l].checked),
                        static_cast<unsigned long long>(counts[l].mismatches), counts[l].seconds);
            if (counts[l].mismatches != 0 || counts[l].checked != INPUTS) ok = false;
        }
        std::fflush(stdout);
    }
    if (!ok) {
        std::fprintf(stderr, "check_vector_math: a vector level's results differ from the scalar functions'\n");
        return 1;
    }
    return 0;
}
