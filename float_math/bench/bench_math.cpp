// ns per element of the float functions against the C library's float
// functions (sinf, expf, exp2f, tanhf) on the same inputs, for the scalar
// functions of float_math.h and the array functions of vector_arrays.h at
// every vector level this machine runs:
// - throughput: out[i] = f(in[i]) over an array of independent inputs. The
//   scalar functions, ours and the C library's, are called through a pointer
//   from the same loop, so neither is inlined; the "identity" row calls a
//   function that returns its argument, the loop's own cost.
// - latency: each call waits for the previous one's result. For a level, one
//   call of its array function on one vector of its lanes, dispatch included.
// The fastest of RUNS runs of each, measured in alternation.
// Usage: bench_math
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <random>
#include <vector>

#include "float_math.h"
#include "simd_level.h"
#include "vector_arrays.h"

namespace {

constexpr int RUNS = 7;
constexpr std::size_t INPUTS = 4096;
constexpr int PASSES = 200;

using Function = float (*)(float);
using ArrayFunction = void (*)(SimdLevel, const float*, float*, std::size_t);

// Through the pointer itself, with no wrapper in between.
const Function libc_sin = ::sinf;
const Function libc_exp = ::expf;
const Function libc_exp2 = ::exp2f;
const Function libc_tanh = ::tanhf;

[[gnu::noinline]] float identity(float x) { return x; }

volatile float sink;

// The fastest of RUNS, in ns per element.
template <typename Loop>
double best_ns(Loop loop, std::size_t elements) {
    double best = 1e300;
    for (int k = 0; k < RUNS; ++k) {
        const auto start = std::chrono::steady_clock::now();
        loop();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, s * 1e9 / static_cast<double>(elements));
    }
    return best;
}

[[gnu::noinline]] void scalar_loop(Function f, const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = f(in[i]);
}

double scalar_throughput(Function f, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    return best_ns(
        [&] {
            for (int p = 0; p < PASSES; ++p) scalar_loop(f, in.data(), out.data(), in.size());
            sink = out[0];
        },
        in.size() * PASSES);
}

double array_throughput(ArrayFunction f, SimdLevel level, const std::vector<float>& in) {
    std::vector<float> out(in.size());
    return best_ns(
        [&] {
            for (int p = 0; p < PASSES; ++p) f(level, in.data(), out.data(), in.size());
            sink = out[0];
        },
        in.size() * PASSES);
}

double scalar_latency(Function f, const std::vector<float>& in) {
    return best_ns(
        [&] {
            float r = 0;
            for (int p = 0; p < PASSES; ++p) {
                for (float x : in) r = f(x + r * 0.0f);  // r * 0 is not folded: the next call waits for r
            }
            sink = r;
        },
        in.size() * PASSES);
}

// ns per call of one vector.
double array_latency(ArrayFunction f, SimdLevel level, const std::vector<float>& in) {
    const std::size_t lanes = static_cast<std::size_t>(vector_math_lanes(level));
    std::vector<float> x(lanes), r(lanes, 0.0f);
    return best_ns(
               [&] {
                   for (int p = 0; p < PASSES; ++p) {
                       for (std::size_t i = 0; i + lanes <= in.size(); i += lanes) {
                           for (std::size_t k = 0; k < lanes; ++k) x[k] = in[i + k] + r[k] * 0.0f;
                           f(level, x.data(), r.data(), lanes);
                       }
                   }
                   sink = r[0];
               },
               in.size() * PASSES) *
           static_cast<double>(lanes);
}

struct Row {
    const char* name;
    const char* range;
    Function ours, libc;
    ArrayFunction array;
    float lo, hi;
};

}  // namespace

int main() {
    const Row rows[] = {
        {"sin", "[-4, 4]", float_sin, libc_sin, sin_array, -4.0f, 4.0f},
        {"sin", "[0, 2^22] (voice phases)", float_sin, libc_sin, sin_array, 0.0f, 0x1p22f},
        {"exp", "[-20, 0] (decays)", float_exp, libc_exp, exp_array, -20.0f, 0.0f},
        {"exp", "[-100, 88]", float_exp, libc_exp, exp_array, -100.0f, 88.0f},
        {"exp2", "[-6, 6] (note pitches)", float_exp2, libc_exp2, exp2_array, -6.0f, 6.0f},
        {"tanh", "[-3, 3] (saturation)", float_tanh, libc_tanh, tanh_array, -3.0f, 3.0f},
    };
    std::vector<SimdLevel> levels;
    for (SimdLevel l : ALL_SIMD_LEVELS) {
        if (simd_level_available(l)) levels.push_back(l);
    }

    std::printf("Throughput, ns per element of out[i] = f(in[i]) over %zu inputs, fastest of %d runs;\n", INPUTS,
                RUNS);
    std::printf("in brackets, how many times faster than the C library's function\n");
    std::printf("%-5s %-26s %7s %13s", "", "inputs", "libc", "scalar");
    for (SimdLevel l : levels) std::printf(" %13s", simd_level_name(l));
    std::printf("\n");
    struct Latencies {
        double libc, scalar;
        std::vector<double> level;
    };
    std::vector<Latencies> latencies;
    for (int pass = 0; pass < 2; ++pass) {  // the first pass only warms the processor up
        latencies.clear();
        {
            std::vector<float> in(INPUTS, 1.0f);
            const double t = scalar_throughput(identity, in);
            if (pass == 1) std::printf("%-5s %-26s %7.2f\n", "copy", "(identity through the loop)", t);
        }
        for (const Row& r : rows) {
            std::mt19937 rng(1);
            std::uniform_real_distribution<float> pick(r.lo, r.hi);
            std::vector<float> in(INPUTS);
            for (float& x : in) x = pick(rng);
            // Alternate the C library and ours, so that a change of clock speed touches both.
            const double t_libc = scalar_throughput(r.libc, in);
            const double t_ours = scalar_throughput(r.ours, in);
            std::vector<double> t_level;
            for (SimdLevel l : levels) t_level.push_back(array_throughput(r.array, l, in));
            Latencies lat{scalar_latency(r.libc, in), scalar_latency(r.ours, in), {}};
            for (SimdLevel l : levels) lat.level.push_back(array_latency(r.array, l, in));
            latencies.push_back(lat);
            if (pass == 0) continue;
            std::printf("%-5s %-26s %7.2f %6.2f (%4.2f)", r.name, r.range, t_libc, t_ours, t_libc / t_ours);
            for (double t : t_level) std::printf(" %6.2f (%4.1f)", t, t_libc / t);
            std::printf("\n");
        }
    }
    std::printf("\nLatency, ns from input to result: one call of the scalar functions, one call of a level's\n");
    std::printf("array function on one vector of its lanes (lanes in brackets), each call waiting for the last\n");
    std::printf("%-5s %-26s %7s %7s", "", "inputs", "libc", "scalar");
    for (SimdLevel l : levels) std::printf(" %9s(%2d)", simd_level_name(l), vector_math_lanes(l));
    std::printf("\n");
    for (std::size_t i = 0; i < latencies.size(); ++i) {
        std::printf("%-5s %-26s %7.2f %7.2f", rows[i].name, rows[i].range, latencies[i].libc, latencies[i].scalar);
        for (double t : latencies[i].level) std::printf(" %13.2f", t);
        std::printf("\n");
    }
    return 0;
}
