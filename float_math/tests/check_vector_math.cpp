// Exhaustive check of the vector forms of the float functions: every one of
// the 2^32 inputs through each array function of vector_arrays.h at every
// level this machine runs, against the scalar function of float_math.h
// (which check_float_math proves correctly rounded on every input), compared
// as bits, NaNs included. The scalar results of a block of inputs are
// computed once and compared with every level's.
// Prints, per function and level, the inputs checked, the mismatches and the
// time spent in that level's code (summed over the threads), names each
// level this build or processor lacks as not run, and exits with status 1
// on any mismatch.
//
// Usage: check_vector_math [threads [stride]] [--level LEVEL] [--sample SEED] [--break CLASS]
//   stride: check every stride-th input only (1, every input, by default).
//   --level: that level alone; exits with status 77 (not run) when this
//   build or processor lacks it, proven or not otherwise.
//   --sample: instead of every input, the sampled re-check of the proofs:
//   the special values, every threshold and exceptional input, every power
//   of two's neighbours and 2^23 random inputs drawn from SEED
//   (sample_inputs.h).
//   --break CLASS: flips the last bit of the vector results on one class of
//   inputs (subnormal, large, unit, exceptional) before they are compared:
//   the test that the sample catches a fault there at every level.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bit_cast.h"
#include "float_math.h"
#include "sample_inputs.h"
#include "simd_level.h"
#include "thread_count.h"
#include "vector_arrays.h"

namespace {

constexpr std::size_t BLOCK = 1u << 16;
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
// The class of inputs whose results --break flips, or none.
enum class Fault { none, subnormal, large, unit, exceptional };
Fault fault = Fault::none;

bool exceptional_input(const char* name, std::uint32_t bits) {
    for (const auto& s : sample_inputs::functions()) {
        if (std::string(s.name) != name) continue;
        for (const auto& e : s.exceptions) {
            if ((bits & 0x7fffffffu) == e.input || bits == e.input) return true;
        }
    }
    return false;
}

bool broken(const char* name, float x) {
    const std::uint32_t bits = float_math_detail::bit_cast<std::uint32_t>(x);
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    switch (fault) {
    case Fault::subnormal:
        return exponent == 0 && (bits & 0x7fffffu) != 0;
    case Fault::large:
        return exponent >= 127 + 24 && exponent != 0xffu;
    case Fault::unit:
        return exponent == 127;
    case Fault::exceptional:
        return exceptional_input(name, bits);
    case Fault::none:
        break;
    }
    return false;
}

// The inputs a run checks: every stride-th float, or a sample.
struct Inputs {
    std::uint64_t stride = 1;
    const std::vector<float>* sample = nullptr;
    std::uint64_t count() const { return sample ? sample->size() : (INPUTS + stride - 1) / stride; }
    float operator[](std::uint64_t i) const {
        return sample ? (*sample)[static_cast<std::size_t>(i)] : float_math_detail::bit_cast<float>(static_cast<std::uint32_t>(i * stride));
    }
};

double check(const Function& f, const std::vector<SimdLevel>& levels, unsigned threads, const Inputs& all,
             std::vector<LevelCounts>& total) {
    const std::uint64_t inputs = all.count();
    std::atomic<std::uint64_t> next{0};
    std::mutex lock;
    double scalar_seconds = 0;
    int printed = 0;
    total.assign(levels.size(), LevelCounts{});
    run_on_threads(threads, [&](unsigned) {
        std::vector<float> in(BLOCK), want(BLOCK), got(BLOCK);
        std::vector<LevelCounts> mine(levels.size());
        double scalar = 0;
        for (;;) {
            const std::uint64_t begin = next.fetch_add(BLOCK);
            if (begin >= inputs) break;
            const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, inputs - begin));
            for (std::size_t i = 0; i < block; ++i) {
                in[i] = all[begin + i];
            }
            auto start = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < block; ++i) want[i] = f.scalar(in[i]);
            scalar += since(start);
            for (std::size_t l = 0; l < levels.size(); ++l) {
                start = std::chrono::steady_clock::now();
                f.array(levels[l], in.data(), got.data(), block);
                if (fault != Fault::none) {
                    for (std::size_t i = 0; i < block; ++i) {
                        if (broken(f.name, in[i])) {
                            got[i] = float_math_detail::bit_cast<float>(float_math_detail::bit_cast<std::uint32_t>(got[i]) ^ 1u);
                        }
                    }
                }
                mine[l].seconds += since(start);
                mine[l].checked += block;
                for (std::size_t i = 0; i < block; ++i) {
                    if (float_math_detail::bit_cast<std::uint32_t>(got[i]) == float_math_detail::bit_cast<std::uint32_t>(want[i])) continue;
                    ++mine[l].mismatches;
                    std::lock_guard<std::mutex> g(lock);
                    if (printed++ < 20) {
                        std::printf("  MISMATCH %s at %s, input 0x%08x: vector 0x%08x, scalar 0x%08x\n", f.name,
                                    simd_level_name(levels[l]), float_math_detail::bit_cast<std::uint32_t>(in[i]),
                                    float_math_detail::bit_cast<std::uint32_t>(got[i]), float_math_detail::bit_cast<std::uint32_t>(want[i]));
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
    return scalar_seconds;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = std::thread::hardware_concurrency();
    std::uint64_t stride = 1;
    const char* only = nullptr;
    const char* seed = nullptr;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--level" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--sample" && i + 1 < argc) {
            seed = argv[++i];
        } else if (arg == "--break" && i + 1 < argc) {
            const std::string c = argv[++i];
            fault = c == "subnormal" ? Fault::subnormal
                    : c == "large"   ? Fault::large
                    : c == "unit"    ? Fault::unit
                    : c == "exceptional" ? Fault::exceptional
                                         : Fault::none;
            if (fault == Fault::none) {
                std::fprintf(stderr, "check_vector_math: --break takes subnormal, large, unit or exceptional\n");
                return 2;
            }
        } else if (positional == 0) {
            threads = static_cast<unsigned>(std::atoi(argv[i]));
            ++positional;
        } else if (positional == 1) {
            stride = std::strtoull(argv[i], nullptr, 10);
            ++positional;
        } else {
            std::fprintf(stderr, "usage: check_vector_math [threads [stride]] [--level LEVEL] [--sample SEED]\n");
            return 2;
        }
    }
    if (threads == 0) threads = 1;
    if (stride == 0) {
        std::fprintf(stderr, "check_vector_math: the stride must be at least 1\n");
        return 2;
    }
    std::vector<SimdLevel> levels;
    if (only != nullptr) {
        SimdLevel level{};
        if (!simd_level_from_name(only, level)) {
            std::fprintf(stderr, "check_vector_math: no vector level is called \"%s\"\n", only);
            return 2;
        }
        if (!simd_level_available(level)) {
            std::printf("%s not run: %s\n", only, simd_level_unusable_reason(level));
            return 77;
        }
        levels.push_back(level);
    } else {
        for (SimdLevel l : ALL_SIMD_LEVELS) {
            if (simd_level_available(l)) {
                levels.push_back(l);
            } else {
                std::printf("%s not run: %s\n", simd_level_name(l), simd_level_unusable_reason(l));
            }
        }
    }
    if (seed != nullptr) {
        std::printf("A sample of the float inputs (seed %s) through the vector code of each level against the scalar "
                    "function, %u threads\n",
                    seed, threads);
    } else if (stride == 1) {
        std::printf("Every float input through the vector code of each level against the scalar function, %u threads\n",
                    threads);
    } else {
        std::printf("Every %llu-th float input through the vector code of each level against the scalar function, "
                    "%u threads\n",
                    static_cast<unsigned long long>(stride), threads);
    }
    std::fflush(stdout);
    bool ok = true;
    for (const Function& f : FUNCTIONS) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> sample;
        Inputs inputs;
        inputs.stride = stride;
        if (seed != nullptr) {
            for (const auto& s : sample_inputs::functions()) {
                if (std::string(s.name) == f.name) sample = sample_inputs::sample(s, sample_inputs::seed_of(seed), sample_inputs::RANDOM);
            }
            inputs.sample = &sample;
        }
        std::vector<LevelCounts> counts;
        const double scalar_seconds = check(f, levels, threads, inputs, counts);
        std::printf("%-4s: %.1f s (scalar %.1f s of thread time)\n", f.name, since(start), scalar_seconds);
        for (std::size_t l = 0; l < levels.size(); ++l) {
            std::printf("  %-7s %llu inputs checked, %llu mismatches, %.1f s of thread time\n",
                        simd_level_name(levels[l]), static_cast<unsigned long long>(counts[l].checked),
                        static_cast<unsigned long long>(counts[l].mismatches), counts[l].seconds);
            if (counts[l].mismatches != 0 || counts[l].checked != inputs.count() || inputs.count() == 0) ok = false;
        }
        std::fflush(stdout);
    }
    if (!ok) {
        std::fprintf(stderr, "check_vector_math: a vector level's results differ from the scalar functions'\n");
        return 1;
    }
    return 0;
}
