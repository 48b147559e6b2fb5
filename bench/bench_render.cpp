// The render's speed, whole and per group, and what the program costs until
// playback starts. Usage: bench_render PROGRAM [google benchmark flags]
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio_file/wav_writer.h"
#include "reference_track.h"
#include "synth/render.h"
#include "test_process.h"

namespace {

constexpr int RUNS = 7;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median_seconds(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(seconds_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct ProgramRun {
    double seconds_to_playback;
    long peak_rss_kb;
};

// The high-water mark of a process's resident memory since it started its
// program. (A fork's own figure would include the pages of this process.)
long peak_rss_kb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Runs the program with a silent sound device; times it until "Playing..."
// appears, takes its peak memory then (the render and the write are behind
// it), and ends it with ESC.
ProgramRun run_program(const std::string& exe, const TempDir& dir) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) std::exit(1);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("HOME", dir.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        execl(exe.c_str(), exe.c_str(), dir.file("bench.wav").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string text;
    char buf[256];
    double to_playback = -1.0;
    long rss = -1;
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
        if (to_playback < 0 && text.find("Playing...") != std::string::npos) {
            to_playback = seconds_since(start);
            rss = peak_rss_kb(pid);
            if (write(in[1], "\x1b", 1) != 1) break;
        }
    }
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {to_playback, rss};
}

void print_summary(const std::string& exe) {
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<float> track(TRACK_SAMPLES);
    const StereoBuffer out(track);

    // Alternated, so that a change in the machine's speed meets both alike.
    std::vector<double> plain_times, one_times;
    for (int k = 0; k < RUNS; ++k) {
        plain_times.push_back(median_seconds(1, [&] { reference_render_track(track.data()); }));
        one_times.push_back(median_seconds(1, [&] { render_track(out, 1); }));
    }
    std::sort(plain_times.begin(), plain_times.end());
    std::sort(one_times.begin(), one_times.end());
    const double plain = plain_times[RUNS / 2];
    const double one = one_times[RUNS / 2];
    std::printf("Whole track, %d frames (%.2f s of music); medians of %d runs\n", TRACK_FRAMES,
                static_cast<double>(TRACK_SECONDS), RUNS);
    std::printf("  plain per-sample loop, nothing reused : %7.3f s\n", plain);
    std::printf("  render, 1 thread                      : %7.3f s  (%.2f of the plain loop, %.0f frames/s)\n", one,
                one / plain, TRACK_FRAMES / one);
    std::vector<int> counts;
    for (int t = 2; t < hardware; t *= 2) counts.push_back(t);
    counts.push_back(hardware);
    for (int t : counts) {
        if (t <= 1) continue;
        const double s = median_seconds(RUNS, [&] { render_track(out, t); });
        std::printf("  render, %2d threads                    : %7.3f s  (%.1fx one thread, %.2f x threads; %.0f frames/s)\n",
                    t, s, one / s, one / s / t, TRACK_FRAMES / s);
    }

    TempDir dir;
    const std::string wav = dir.file("write.wav");
    const double write = median_seconds(RUNS, [&] { save_wav(wav.c_str(), track.data(), TRACK_FRAMES); });
    std::printf("  WAV write (12,096,044 bytes)          : %7.3f s\n", write);

    std::ofstream(dir.file(".asoundrc")) << "pcm.!default { type null }\n";
    std::vector<double> starts;
    long rss = 0;
    for (int k = 0; k < RUNS; ++k) {
        const ProgramRun r = run_program(exe, dir);
        starts.push_back(r.seconds_to_playback);
        rss = std::max(rss, r.peak_rss_kb);
    }
    std::sort(starts.begin(), starts.end());
    std::printf("  program, start until playback starts  : %7.3f s\n", starts[starts.size() / 2]);
    std::printf("  program, peak resident memory         : %7.1f MB\n", static_cast<double>(rss) / 1024.0);
    std::printf("  hardware threads                      : %d\n\n", hardware);
    std::fflush(stdout);
}

// One second of music from bar 4, where every group plays.
constexpr int BENCH_FIRST = 4 * 94500;  // bar 4 at 44100 x 15/7 frames a bar
constexpr int BENCH_FRAMES = SAMPLE_RATE;

void group_cost(benchmark::State& state, GroupStep step) {
    std::vector<SongPosition> positions;
    for (int i = BENCH_FIRST; i < BENCH_FIRST + BENCH_FRAMES; ++i) positions.push_back(song_position(i));
    for (auto _ : state) {
        MixBus bus{};
        for (int k = 0; k < BENCH_FRAMES; ++k) step(positions[static_cast<std::size_t>(k)], BENCH_FIRST + k, bus);
        benchmark::DoNotOptimize(bus);
    }
    state.SetLabel("per rendered second");
}

void song_position_cost(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = BENCH_FIRST; i < BENCH_FIRST + BENCH_FRAMES; ++i) benchmark::DoNotOptimize(song_position(i));
    }
    state.SetLabel("per rendered second");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [benchmark flags]\n", argv[0]);
        return 2;
    }
    print_summary(argv[1]);
    std::printf("Cost of each group step over one second of music (bar 4, every group playing):\n");
    std::fflush(stdout);
    for (const MixGroup& g : MIX_ORDER) {
        const std::string name = std::string("group_cost/") + g.name;
        benchmark::RegisterBenchmark(name.c_str(), [step = g.step](benchmark::State& state) { group_cost(state, step); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("song_position_cost", song_position_cost)->Unit(benchmark::kMillisecond);
    int bench_argc = argc - 1;
    argv[1] = argv[0];
    benchmark::Initialize(&bench_argc, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
