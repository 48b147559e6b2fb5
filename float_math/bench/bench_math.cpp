// ns per call of the float functions of float_math.h against the C
// library's float functions, on the same inputs: throughput (independent
// calls over an array) and latency (each call waits for the previous result).
// Usage: bench_math
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "float_math.h"

namespace {

constexpr int RUNS = 7;
constexpr int INPUTS = 4096;
constexpr int PASSES = 200;

using Function = float (*)(float);

// sin's rows call sinf itself through the pointer, as they call float_sin:
// neither is inlined, and sinf pays no extra jump through a wrapper or the PLT.
const Function libc_sin = ::sinf;
float libc_exp(float x) { return expf(x); }
float libc_exp2(float x) { return exp2f(x); }
float libc_tanh(float x) { return tanhf(x); }

volatile float sink;

// The fastest of RUNS, in ns per call: on a shared machine the other runs
// measure the neighbours too.
template <typename Loop>
double best_ns(Loop loop) {
    std::vector<double> ns;
    for (int k = 0; k < RUNS; ++k) {
        const auto start = std::chrono::steady_clock::now();
        loop();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ns.push_back(s * 1e9 / (static_cast<double>(INPUTS) * PASSES));
    }
    return *std::min_element(ns.begin(), ns.end());
}

double throughput(Function f, const std::vector<float>& in) {
    return best_ns([&] {
        float sum = 0;
        for (int p = 0; p < PASSES; ++p) {
            for (float x : in) sum += f(x);
        }
        sink = sum;
    });
}

double latency(Function f, const std::vector<float>& in) {
    return best_ns([&] {
        float r = 0;
        for (int p = 0; p < PASSES; ++p) {
            for (float x : in) r = f(x + r * 0.0f);  // r * 0 is not folded: the next call waits for r
        }
        sink = r;
    });
}

struct Row {
    const char* name;
    const char* range;
    Function ours, libc;
    float lo, hi;
};

}  // namespace

int main() {
    const Row rows[] = {
        {"sin", "[-4, 4]", float_sin, libc_sin, -4.0f, 4.0f},
        {"sin", "[0, 2^22] (voice phases)", float_sin, libc_sin, 0.0f, 0x1p22f},
        {"exp", "[-20, 0] (decays)", float_exp, libc_exp, -20.0f, 0.0f},
        {"exp", "[-100, 88]", float_exp, libc_exp, -100.0f, 88.0f},
        {"exp2", "[-6, 6] (note pitches)", float_exp2, libc_exp2, -6.0f, 6.0f},
        {"tanh", "[-3, 3] (saturation)", float_tanh, libc_tanh, -3.0f, 3.0f},
    };
    std::printf("ns per call, fastest of %d runs over %d inputs; ours against the C library's float function\n",
                RUNS, INPUTS);
    std::printf("%-5s %-26s %22s %22s\n", "", "inputs", "throughput ours / libc", "latency ours / libc");
    for (int pass = 0; pass < 2; ++pass) {  // the first pass only warms the processor up
    for (const Row& r : rows) {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> pick(r.lo, r.hi);
        std::vector<float> in(INPUTS);
        for (float& x : in) x = pick(rng);
        // Alternate the two so that a change of clock speed touches both.
        const double t_libc = throughput(r.libc, in), t_ours = throughput(r.ours, in);
        const double l_libc = latency(r.libc, in), l_ours = latency(r.ours, in);
        if (pass == 0) continue;
        std::printf("%-5s %-26s %8.2f / %5.2f (%4.2f) %8.2f / %5.2f (%4.2f)\n", r.name, r.range, t_ours, t_libc,
                    t_ours / t_libc, l_ours, l_libc, l_ours / l_libc);
    }
    }
    return 0;
}
