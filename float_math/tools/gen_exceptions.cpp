// Writes float_math/float_math_exceptions.h: for sin, e^x, 2^x and tanh, every float
// input whose true result lies within 4 times the accurate path's error bound
// (float_math/float_math_bounds.h) of a float rounding boundary, with its correctly
// rounded result from MPFR. Such inputs are the only ones whose accurate result
// can fail the rounding test (which puts a boundary within 3 times the bound),
// whatever the compiler did with that path.
//
// Inputs are screened with the C library's double functions (error below 2^-51,
// far under the 2^-40 added to the screening margin) and each candidate is then
// decided by MPFR alone at 200 bits. Also proves the bounds on the reduced
// argument that float_sin.cpp relies on, from 2/pi to 1024 bits.
//
// Usage: gen_exceptions [threads] > float_math/float_math_exceptions.h
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "float_math_bounds.h"

namespace {

constexpr double SCREEN_SLACK = 0x1p-40;
constexpr double TABLE_FACTOR = 4.0;

struct Entry {
    std::uint32_t input;
    float result;
};

// Value of a positive float's bits as a double; 0x7f800000 reads as 2^128, the
// value next above FLT_MAX for the purpose of rounding.
double float_value(std::uint32_t b) {
    const std::uint32_t e = b >> 23, m = b & 0x7fffffu;
    if (e == 0) return std::ldexp(static_cast<double>(m), -149);
    return std::ldexp(static_cast<double>(m | 0x800000u), static_cast<int>(e) - 150);
}

// Could |d|'s rounding to float change within |d| * margin? (the rounding
// test of the functions, with a wider margin).
bool near_boundary(double d, double margin) {
    d = std::fabs(d);
    return static_cast<float>(d - d * margin) != static_cast<float>(d + d * margin);
}

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

struct Function {
    const char* name;
    const char* table;
    double bound;
    MpfrFunction mpfr;
    double (*libm)(double);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // input bits swept, inclusive
};

// The function's correctly rounded float value of x, from MPFR.
float mpfr_rounded(MpfrFunction f, float x) {
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
    mpfr_t in, out;
    mpfr_init2(in, 24);
    mpfr_init2(out, 24);
    mpfr_set_flt(in, x, MPFR_RNDN);
    const int t = f(out, in, MPFR_RNDN);
    mpfr_subnormalize(out, t, MPFR_RNDN);
    const float r = mpfr_get_flt(out, MPFR_RNDN);
    mpfr_clear(in);
    mpfr_clear(out);
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    return r;
}

// Is the true |f(x)| within factor * |f(x)| of a rounding boundary? Decided
// with f at 200 bits and the boundaries next to its rounding, which are exact
// doubles (the midpoints of neighbouring floats).
bool truly_near(MpfrFunction f, float x, float rounded, double factor) {
    mpfr_t in, v, d, lim;
    mpfr_inits2(200, in, v, d, lim, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_flt(in, x, MPFR_RNDN);
    f(v, in, MPFR_RNDN);
    mpfr_abs(v, v, MPFR_RNDN);
    mpfr_mul_d(lim, v, factor, MPFR_RNDN);
    const std::uint32_t b = std::bit_cast<std::uint32_t>(std::fabs(rounded));
    bool near = false;
    const double here = float_value(b);
    for (int side = -1; side <= 1; side += 2) {
        if (side < 0 && b == 0) continue;
        if (side > 0 && b == 0x7f800000u) continue;
        const double other = float_value(b + static_cast<std::uint32_t>(side));
        const double mid = (here + other) / 2;  // exact
        mpfr_sub_d(d, v, mid, MPFR_RNDN);
        mpfr_abs(d, d, MPFR_RNDN);
        if (mpfr_lessequal_p(d, lim)) near = true;
    }
    mpfr_clears(in, v, d, lim, static_cast<mpfr_ptr>(nullptr));
    return near;
}

std::vector<Entry> sweep(const Function& fn, std::uint32_t first, std::uint32_t last, unsigned threads,
                         std::uint64_t& screened) {
    std::vector<Entry> all;
    std::mutex lock;
    std::uint64_t candidates = 0;
    const double margin = TABLE_FACTOR * fn.bound + SCREEN_SLACK;
    const std::uint64_t count = static_cast<std::uint64_t>(last) - first + 1;
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            std::vector<Entry> mine;
            std::uint64_t seen = 0;
            for (std::uint64_t i = k; i < count; i += threads) {
                const std::uint32_t b = first + static_cast<std::uint32_t>(i);
                const float x = std::bit_cast<float>(b);
                if (!near_boundary(fn.libm(x), margin)) continue;
                ++seen;
                const float r = mpfr_rounded(fn.mpfr, x);
                if (truly_near(fn.mpfr, x, r, TABLE_FACTOR * fn.bound)) mine.push_back({b, r});
            }
            std::lock_guard<std::mutex> g(lock);
            all.insert(all.end(), mine.begin(), mine.end());
            candidates += seen;
        });
    }
    for (auto& t : pool) t.join();
    screened += candidates;
    return all;
}

// Bits of 2/pi after the binary point, 32 to a word, behind 2 zero words.
std::vector<std::uint32_t> two_over_pi_words(int words) {
    mpfr_t v;
    mpfr_init2(v, 1100);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_ui_div(v, 2, v, MPFR_RNDN);
    std::vector<std::uint32_t> w(2, 0);
    for (int i = 0; i < words; ++i) {
        mpfr_mul_2ui(v, v, 32, MPFR_RNDN);
        const unsigned long top = mpfr_get_ui(v, MPFR_RNDZ);
        w.push_back(static_cast<std::uint32_t>(top));
        mpfr_sub_ui(v, v, top, MPFR_RNDN);
    }
    mpfr_clear(v);
    return w;
}

// Smallest distance of x * 2/pi to an integer over the positive floats x with
// bits in [first, last), from a 256-bit window of 2/pi: as log2, and the x.
struct Closest {
    double log2_distance;
    std::uint32_t bits;
};

Closest closest_to_quadrant(const std::vector<std::uint32_t>& w2pi, std::uint32_t first, std::uint32_t last,
                            unsigned threads) {
    std::vector<Closest> best(threads, Closest{0.0, 0});
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            double dmin = 1.0;
            std::uint32_t at = 0;
            for (std::uint32_t b = first + k; b < last; b += threads) {
                const std::uint64_t m = (b & 0x7fffffu) | 0x800000u;
                const int e = static_cast<int>(b >> 23) - 127;
                const int pos = e - 24 + 63;
                std::uint64_t win[8];
                for (int i = 0; i < 8; ++i) {
                    const int bit = pos + 32 * i;
                    const int word = bit >> 5, shift = bit & 31;
                    const std::uint64_t pair =
                        (static_cast<std::uint64_t>(w2pi[static_cast<std::size_t>(word)]) << 32) |
                        w2pi[static_cast<std::size_t>(word) + 1];
                    win[i] = (pair >> (32 - shift)) & 0xffffffffu;
                }
                std::uint32_t r[8];
                std::uint64_t acc = 0;
                for (int i = 7; i >= 0; --i) {
                    acc = m * win[i] + (acc >> 32);
                    r[i] = static_cast<std::uint32_t>(acc);
                }
                // Fraction bits after the two quadrant bits; distance to the
                // nearest integer from the top 64 of them is enough here.
                std::uint64_t f = (static_cast<std::uint64_t>(r[0]) << 34) | (static_cast<std::uint64_t>(r[1]) << 2) |
                                  (r[2] >> 30);
                std::uint64_t g = (static_cast<std::uint64_t>(r[2]) << 34) | (static_cast<std::uint64_t>(r[3]) << 2) |
                                  (r[4] >> 30);
                if (f >> 63) {
                    f = ~f;
                    g = ~g;
                }
                const double dist = std::ldexp(static_cast<double>(f), -64) + std::ldexp(static_cast<double>(g), -128);
                if (dist < dmin) {
                    dmin = dist;
                    at = b;
                }
            }
            best[k] = Closest{std::log2(dmin), at};
        });
    }
    for (auto& t : pool) t.join();
    return *std::min_element(best.begin(), best.end(),
                             [](const Closest& a, const Closest& b) { return a.log2_distance < b.log2_distance; });
}

void print_table(const char* name, const std::vector<Entry>& t) {
    std::printf("inline constexpr float_math_detail::Exception %s[%zu] = {\n", name, t.size());
    for (const Entry& e : t) {
        std::printf("    {0x%08xu, %a},  // %a\n", e.input, static_cast<double>(e.result),
                    static_cast<double>(std::bit_cast<float>(e.input)));
    }
    std::printf("};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::thread::hardware_concurrency();
    if (threads == 0) threads = 1;
    if (!mpfr_buildopt_tls_p()) {
        std::fprintf(stderr, "gen_exceptions: this MPFR is not thread-safe\n");
        return 1;
    }

    const std::vector<std::uint32_t> w2pi = two_over_pi_words(30);
    // pi/4 < x < 2^24: reduced in double; 2^24 <= x < inf: in integers.
    const Closest small = closest_to_quadrant(w2pi, 0x3f490fdbu, 0x4b800000u, threads);
    const Closest large = closest_to_quadrant(w2pi, 0x4b800000u, 0x7f800000u, threads);

    const Function functions[] = {
        // Every positive finite float.
        {"sin", "SIN_EXCEPTIONS", SIN_ERROR_BOUND, mpfr_sin, [](double v) { return std::sin(v); },
         {{0x00000001u, 0x7f7fffffu}}},
        // -104 < x <= 89.
        {"exp", "EXP_EXCEPTIONS", EXP_ERROR_BOUND, mpfr_exp, [](double v) { return std::exp(v); },
         {{0x00000000u, 0x42b20000u}, {0x80000000u, 0xc2cfffffu}}},
        // -150 < x < 128.
        {"exp2", "EXP2_EXCEPTIONS", EXP2_ERROR_BOUND, mpfr_exp2, [](double v) { return std::exp2(v); },
         {{0x00000000u, 0x42ffffffu}, {0x80000000u, 0xc315ffffu}}},
        // 0 < x < 10.
        {"tanh", "TANH_EXCEPTIONS", TANH_ERROR_BOUND, mpfr_tanh, [](double v) { return std::tanh(v); },
         {{0x00000001u, 0x411fffffu}}},
    };

    std::printf("// Generated by float_math/tools/gen_exceptions.cpp (MPFR); regenerate with\n");
    std::printf("// `make float-math-constants`. Do not edit by hand.\n");
    std::printf("//\n");
    std::printf("// Each table lists, sorted by the input's bits, every float input whose true\n");
    std::printf("// result lies within %.0f times the function's error bound of a float rounding\n", TABLE_FACTOR);
    std::printf("// boundary, with its correctly rounded result. sin and tanh list x > 0 only.\n");
    std::printf("//\n");
    std::printf("// Reduction of sin's argument, over all floats (distance of x * 2/pi to the\n");
    std::printf("// nearest integer, from a 256-bit window of 2/pi):\n");
    std::printf("//   pi/4 < x < 2^24: at least 2^%.2f (at x = %a)\n", small.log2_distance,
                static_cast<double>(std::bit_cast<float>(small.bits)));
    std::printf("//   x >= 2^24:       at least 2^%.2f (at x = %a)\n", large.log2_distance,
                static_cast<double>(std::bit_cast<float>(large.bits)));
    std::printf("#pragma once\n\n#include \"float_math_core.h\"\n\n");
    for (const Function& fn : functions) {
        // Inputs outside these ranges never reach the accurate path's kernel.
        std::uint64_t screened = 0;
        std::vector<Entry> t;
        for (const auto& [first, last] : fn.ranges) {
            const std::vector<Entry> part = sweep(fn, first, last, threads, screened);
            t.insert(t.end(), part.begin(), part.end());
        }
        std::sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.input < b.input; });
        std::fprintf(stderr, "%s: %llu candidates screened, %zu exceptional inputs\n", fn.name,
                     static_cast<unsigned long long>(screened), t.size());
        std::printf("// %s: %zu inputs.\n", fn.name, t.size());
        print_table(fn.table, t);
    }
    return 0;
}
