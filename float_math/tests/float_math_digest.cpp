// Prints the digest of the results of the float functions of float_math.h on
// every input (result_digest.h), so that builds for other compilers, flags
// and processors can be compared with results.digest, the digest of the
// correctly rounded results. Needs only the four function files: it runs
// where MPFR does not (cross builds, under an emulator).
//
// Usage: float_math_digest [threads] | --sample SEED
//   --sample: the digest of the results on the sampled re-check's inputs
//   (sample_inputs.h) instead, which must be the one check_float_math
//   --sample SEED prints where the oracle checked each of them.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bit_cast.h"
#include "float_math.h"
#include "result_digest.h"
#include "sample_inputs.h"
#include "thread_count.h"

namespace {

using Function = float (*)(float);

std::uint64_t digest(Function f, unsigned threads) {
    std::atomic<std::uint64_t> sum{0};
    run_on_threads(threads, [&](unsigned k) {
        std::uint64_t s = 0;
        for (std::uint64_t i = k; i < (std::uint64_t{1} << 32); i += threads) {
            const std::uint32_t b = static_cast<std::uint32_t>(i);
            s += result_digest_term(b, f(float_math_detail::bit_cast<float>(b)));
        }
        sum += s;
    });
    return sum;
}

}  // namespace

std::uint64_t sample_digest(Function f, const char* name, const char* seed) {
    std::uint64_t sum = 0;
    for (const auto& s : sample_inputs::functions()) {
        if (std::string(s.name) != name) continue;
        for (float x : sample_inputs::sample(s, sample_inputs::seed_of(seed), sample_inputs::RANDOM)) {
            sum += result_digest_term(float_math_detail::bit_cast<std::uint32_t>(x), f(x));
        }
    }
    return sum;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--sample") {
        std::printf("digest of the sample's results: %s\n",
                    results_digest_line(sample_digest(float_sin, "sin", argv[2]), sample_digest(float_exp, "exp", argv[2]),
                                        sample_digest(float_exp2, "exp2", argv[2]),
                                        sample_digest(float_tanh, "tanh", argv[2]))
                        .c_str());
        return 0;
    }
    const unsigned threads = thread_count(argc, argv);
    const std::uint64_t sin = digest(float_sin, threads);
    const std::uint64_t exp = digest(float_exp, threads);
    const std::uint64_t exp2 = digest(float_exp2, threads);
    const std::uint64_t tanh = digest(float_tanh, threads);
    std::printf("%s\n", results_digest_line(sin, exp, exp2, tanh).c_str());
    return 0;
}
