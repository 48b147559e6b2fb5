// The render's speed, whole, on each vector level and per group, what the
// program costs until playback starts, and its processor time on every core
// against one; with --web-module, the web page's WebAssembly render against
// the native one.
// Usage: bench_render PROGRAM [--web-module=TRACK_JS] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "block_kernels.h"
#include "group_steps.h"
#include "ping_pong_delay.h"
#include "reference_track.h"
#include "render.h"
#include "song_runs.h"
#include "wav_writer.h"
#include "test_process.h"
#include "web_render.h"
#include "track_level.h"

namespace {

constexpr int RUNS = 7;
// The program's runs are short and vary most with the machine's load.
constexpr int PROGRAM_RUNS = 11;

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

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Run as "bench_render --streamed-render": renders the track block by block
// into nothing and prints its own peak resident memory in kB.
constexpr const char* STREAMED_RENDER = "--streamed-render";

int streamed_render_alone() {
    render_track_blocks(0, [](int, std::span<const float>) {});
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) std::printf("%ld\n", std::stol(line.substr(6)));
    }
    return 0;
}

// The peak resident memory of this program run with STREAMED_RENDER.
long streamed_render_peak_rss_kb(const char* self) {
    const std::string command = std::string("\"") + self + "\" " + STREAMED_RENDER;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long kb = -1;
    if (std::fscanf(pipe, "%ld", &kb) != 1) kb = -1;
    pclose(pipe);
    return kb;
}

// Starts exe with args, standard input from in_fd and output to out_fd,
// HOME and XDG_CONFIG_HOME at home and the variables in extra_env set; on
// processor cpu alone when cpu >= 0. posix_spawn rather than fork: a fork
// copies this process's page tables (the track and the benchmark's own
// memory), which on a virtual machine takes milliseconds that a shell's
// small fork does not, and which would count as the program's start.
pid_t spawn_program(const std::string& exe, const std::vector<std::string>& args, int in_fd, int out_fd,
                    const std::string& home, const std::vector<std::string>& extra_env, int cpu) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        bool replaced = name == "HOME" || name == "XDG_CONFIG_HOME";
        for (const std::string& x : extra_env) replaced = replaced || x.substr(0, x.find('=')) == name;
        if (!replaced) env_strings.push_back(var);
    }
    env_strings.push_back("HOME=" + home);
    env_strings.push_back("XDG_CONFIG_HOME=" + home);
    for (const std::string& x : extra_env) env_strings.push_back(x);
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{exe};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addclose(&actions, in_fd);
    posix_spawn_file_actions_addclose(&actions, out_fd);
    // The child takes the processors of the thread that starts it.
    cpu_set_t before;
    CPU_ZERO(&before);
    const bool pin = cpu >= 0 && sched_getaffinity(0, sizeof before, &before) == 0;
    if (pin) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<unsigned>(cpu), &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) std::exit(1);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    if (pin) sched_setaffinity(0, sizeof before, &before);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "bench: cannot start %s: %s\n", exe.c_str(), std::strerror(error));
        std::exit(1);
    }
    return pid;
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
    for (int fd : {in[1], out[0]}) fcntl(fd, F_SETFD, FD_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn_program(exe, {dir.file("bench.wav")}, in[0], out[1], dir.path(), {}, -1);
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

// The file rewritten in place (fopen "wb" over the old one), for comparison.
void write_in_place(const std::string& path, const std::vector<float>& track) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::exit(1);
    char stream_buffer[4 * PCM_CHUNK_SAMPLES * sizeof(std::int16_t)];
    std::setvbuf(f, stream_buffer, _IOFBF, sizeof stream_buffer);
    unsigned char header[WAV_HEADER_BYTES];
    build_wav_header(header, TRACK_FRAMES);
    std::fwrite(header, 1, sizeof header, f);
    std::int16_t chunk[PCM_CHUNK_SAMPLES];
    for (std::size_t first = 0; first < track.size(); first += PCM_CHUNK_SAMPLES) {
        const int count = static_cast<int>(std::min<std::size_t>(PCM_CHUNK_SAMPLES, track.size() - first));
        pcm16_from_floats(track.data() + first, count, chunk);
        pcm16_to_little_endian(chunk, count);
        std::fwrite(chunk, sizeof chunk[0], static_cast<std::size_t>(count), f);
    }
    std::fclose(f);
}

void sync_to_disk(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) std::exit(1);
    close(fd);
}

// The vector levels this processor runs, the best first.
std::vector<SimdLevel> levels_to_measure() {
    std::vector<SimdLevel> levels{best_track_level()};
    for (auto l = std::rbegin(ALL_SIMD_LEVELS); l != std::rend(ALL_SIMD_LEVELS); ++l) {
        if (*l != levels[0] && render_level(*l) == *l) levels.push_back(*l);
    }
    return levels;
}

// How many processors this process may run on: what "every core" is for the
// program, which starts a render thread for each.
int allowed_cpu_count() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

void print_summary(const std::string& exe, const char* self) {
    const int hardware = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int every_core = allowed_cpu_count();
    std::vector<float> track(TRACK_SAMPLES);
    const StereoBuffer out(track);

    // Alternated, so that a change in the machine's speed meets all alike.
    const std::vector<SimdLevel> levels = levels_to_measure();
    std::vector<double> plain_times;
    std::vector<std::vector<double>> level_times(levels.size());
    for (int k = 0; k < RUNS; ++k) {
        plain_times.push_back(median_seconds(1, [&] { reference_render_track_libc(track.data()); }));
        for (std::size_t l = 0; l < levels.size(); ++l) {
            level_times[l].push_back(median_seconds(1, [&] { render_track(out, 1, levels[l]); }));
        }
    }
    const double plain = median_of(plain_times);
    std::printf("Whole track, %d frames (%.2f s of music); medians of %d runs, alternately\n", TRACK_FRAMES,
                static_cast<double>(TRACK_SECONDS), RUNS);
    std::printf("  plain per-sample loop, nothing reused : %7.3f s\n", plain);
    double one = 0.0;
    for (std::size_t l = 0; l < levels.size(); ++l) {
        const double s = median_of(level_times[l]);
        if (l == 0) one = s;
        const std::string name = std::string(simd_level_name(levels[l])) + (l == 0 ? " (best)" : "");
        std::printf("  render, 1 thread, %-20s: %7.3f s  (%.3f of the plain loop, %.0f frames/s)\n", name.c_str(), s,
                    s / plain, TRACK_FRAMES / s);
    }
    std::vector<int> counts;
    for (int t = 2; t < hardware; t *= 2) counts.push_back(t);
    counts.push_back(hardware);
    if (std::find(counts.begin(), counts.end(), every_core) == counts.end()) {
        counts.push_back(every_core);
        std::sort(counts.begin(), counts.end());
    }
    for (int t : counts) {
        if (t <= 1) continue;
        const double s = median_seconds(RUNS, [&] { render_track(out, t); });
        std::printf("  render, %2d threads                    : %7.3f s  (%.1fx one thread, %.2f x threads; %.0f frames/s)\n",
                    t, s, one / s, one / s / t, TRACK_FRAMES / s);
    }
    const double streamed = median_seconds(RUNS, [] { render_track_blocks(0, [](int, std::span<const float>) {}); });
    std::printf("  render_track_blocks, %2d threads       : %7.3f s  (peak resident memory of a process doing only it: %.1f MB)\n",
                hardware, streamed, static_cast<double>(streamed_render_peak_rss_kb(self)) / 1024.0);

    TempDir dir;
    const std::string wav = dir.file("write.wav");
    // Each write replaces the file the run before it wrote, as a user's
    // second run does: a new file beside it, synced to disk and renamed over
    // it. Beside it, the same bytes rewritten in place, as the writer did
    // before, without and with a sync: what the rename and the sync cost.
    std::vector<double> replace_times, in_place_times, synced_in_place_times;
    for (int k = 0; k < RUNS; ++k) {
        replace_times.push_back(median_seconds(1, [&] { save_wav(wav.c_str(), track.data(), TRACK_FRAMES); }));
        in_place_times.push_back(median_seconds(1, [&] { write_in_place(wav, track); }));
        synced_in_place_times.push_back(median_seconds(1, [&] {
            write_in_place(wav, track);
            sync_to_disk(wav);
        }));
    }
    const double in_place = median_of(in_place_times);
    const double write = median_of(replace_times);
    std::printf("  WAV write (12,096,044 bytes)          : %7.3f s  (%.2f x rewriting it in place)\n", write,
                write / in_place);
    std::printf("    rewriting it in place               : %7.3f s\n", in_place);
    std::printf("    rewriting it in place, then fsync   : %7.3f s\n", median_of(synced_in_place_times));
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

double cpu_seconds_of(const rusage& usage);

// One run of the program as `printf '\033' | tallowmerrin PATH` runs it: ESC
// is waiting on standard input from the start, so the wait ends at its first
// poll. The times are taken from when the progress lines arrive.
struct ExitRun {
    double cpu_seconds = -1.0;    // user + sys of all its threads, from wait4
    double exit_seconds = -1.0;   // start to exit
    double render_seconds = -1.0; // start until "Writing" (includes loading the program)
    double write_seconds = -1.0;  // "Writing" until its "done"
    double open_seconds = -1.0;   // "done" until "Playing...": opening the sound device
};

// cpu < 0: on every processor this process may use; else pinned to that one.
// simd: the vector level forced with TALLOWMERRIN_SIMD, or nullptr.
ExitRun run_to_exit(const std::string& exe, const TempDir& dir, int cpu, const char* simd = nullptr) {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) std::exit(1);
    if (write(in[1], "\x1b", 1) != 1) std::exit(1);
    close(in[1]);
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env;
    if (simd != nullptr) env.push_back(std::string("TALLOWMERRIN_SIMD=") + simd);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn_program(exe, {dir.file("exit.wav")}, in[0], out[1], dir.path(), env, cpu);
    close(in[0]);
    close(out[1]);
    ExitRun run;
    std::string text;
    char buf[256];
    double rendered = -1.0, written = -1.0, playing = -1.0;
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
        const double now = seconds_since(start);
        const std::size_t writing = text.find("Writing ");
        if (rendered < 0 && writing != std::string::npos) rendered = now;
        if (written < 0 && writing != std::string::npos && text.find("done\n", writing) != std::string::npos) {
            written = now;
        }
        if (playing < 0 && text.find("Playing...") != std::string::npos) playing = now;
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s did not end normally\n", exe.c_str());
        std::exit(1);
    }
    run.exit_seconds = seconds_since(start);
    run.cpu_seconds = cpu_seconds_of(usage);
    run.render_seconds = rendered;
    run.write_seconds = written - rendered;
    run.open_seconds = playing - written;
    return run;
}

// The last processor this process may run on: the one the pinned runs use.
int last_allowed_cpu() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(static_cast<unsigned>(c), &allowed)) last = c;
    }
    return last;
}

double cpu_seconds_of(const rusage& usage) {
    const auto seconds = [](const timeval& tv) {
        return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The processor time of one-thread renders in separate processes, one pinned
// to each of cpus, all at once: what the machine itself adds to the time of
// the same work when every core is busy, with nothing shared between them.
std::vector<double> separate_render_cpu_seconds(const std::vector<int>& cpus) {
    std::vector<pid_t> children;
    for (int cpu : cpus) {
        const pid_t pid = fork();
        if (pid == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(static_cast<unsigned>(cpu), &one);
            if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
            std::vector<float> track(TRACK_SAMPLES);
            render_track(StereoBuffer(track), 1);
            _exit(0);
        }
        children.push_back(pid);
    }
    std::vector<double> cpu_seconds;
    for (pid_t pid : children) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
        cpu_seconds.push_back(cpu_seconds_of(usage));
    }
    return cpu_seconds;
}

// What the whole program costs on every core against the same program pinned
// to one, and where the time from start to playback goes; and the program
// against the same work in-process. The runs alternate with each other, with
// the plain loop and with the in-process work, so that a change in the
// machine's load or speed meets all of them alike.
void print_program_costs(const std::string& exe) {
    TempDir dir;
    std::ofstream(dir.file(".asoundrc")) << "pcm.!default { type null }\n";
    const int cpu = last_allowed_cpu();
    std::vector<float> track(TRACK_SAMPLES);
    // Where the best level is AVX-512, the program forced to AVX2 as well:
    // the level of most machines.
    const bool also_avx2 = best_track_level() == SimdLevel::avx512 && render_level(SimdLevel::avx2) == SimdLevel::avx2;
    // The same work in-process, in between: the render on every core, and
    // the render on one thread and the WAV write (replacing the file, as the
    // program's runs do).
    const int every_core = allowed_cpu_count();
    const std::string wav = dir.file("in_process.wav");
    std::vector<double> render_every_core, render_one_thread, write_times;
    std::vector<ExitRun> all, pinned, all_avx2;
    std::vector<double> plain_times, plain_cpu_times;
    for (int k = 0; k < PROGRAM_RUNS; ++k) {
        all.push_back(run_to_exit(exe, dir, -1));
        render_every_core.push_back(median_seconds(1, [&] { render_track(StereoBuffer(track), every_core); }));
        pinned.push_back(run_to_exit(exe, dir, cpu));
        render_one_thread.push_back(median_seconds(1, [&] { render_track(StereoBuffer(track), 1); }));
        write_times.push_back(median_seconds(1, [&] { save_wav(wav.c_str(), track.data(), TRACK_FRAMES); }));
        if (also_avx2) all_avx2.push_back(run_to_exit(exe, dir, -1, "avx2"));
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        plain_times.push_back(median_seconds(1, [&] { reference_render_track_libc(track.data()); }));
        getrusage(RUSAGE_SELF, &after);
        plain_cpu_times.push_back(cpu_seconds_of(after) - cpu_seconds_of(before));
    }
    const double plain_seconds = median_of(plain_times);
    const double plain_cpu_seconds = median_of(plain_cpu_times);
    const auto median = [](const std::vector<ExitRun>& runs, double ExitRun::*field) {
        std::vector<double> values;
        for (const ExitRun& r : runs) values.push_back(r.*field);
        return median_of(values);
    };
    const double cpu_all = median(all, &ExitRun::cpu_seconds);
    const double cpu_pinned = median(pinned, &ExitRun::cpu_seconds);
    const double exit_all = median(all, &ExitRun::exit_seconds);
    std::printf("The program with ESC typed before it starts, medians of %d runs, alternately\n", PROGRAM_RUNS);
    std::printf("on every core and pinned to processor %d, with the plain loop and the same work\n", cpu);
    std::printf("in-process in between:\n");
    std::printf("  CPU time (user + sys), every core      : %7.3f s  (%.2f x pinned, %.3f of the plain loop's)\n",
                cpu_all, cpu_all / cpu_pinned, cpu_all / plain_cpu_seconds);
    std::printf("  CPU time (user + sys), pinned          : %7.3f s\n", cpu_pinned);
    std::printf("  plain per-sample loop, in between      : %7.3f s  (CPU %.3f s)\n", plain_seconds, plain_cpu_seconds);
    std::printf("  start to exit, every core              : %7.3f s  (%.3f of the plain loop)\n", exit_all,
                exit_all / plain_seconds);
    std::printf("    start, render                        : %7.3f s\n", median(all, &ExitRun::render_seconds));
    std::printf("    WAV write                            : %7.3f s\n", median(all, &ExitRun::write_seconds));
    std::printf("    sound device open                    : %7.3f s\n", median(all, &ExitRun::open_seconds));
    const double exit_pinned = median(pinned, &ExitRun::exit_seconds);
    std::printf("  start to exit, pinned                  : %7.3f s\n", exit_pinned);
    if (also_avx2) {
        std::printf("  start to exit, every core, avx2 forced : %7.3f s  (%.3f of the plain loop)\n",
                    median(all_avx2, &ExitRun::exit_seconds), median(all_avx2, &ExitRun::exit_seconds) / plain_seconds);
    }
    // The program against the same work in-process, in between its runs.
    const double every_core_render = median_of(render_every_core);
    const double one_thread_and_write = median_of(render_one_thread) + median_of(write_times);
    std::printf("  in-process, in between: render on %2d threads %.3f s; on one thread %.3f s, WAV write %.3f s\n",
                every_core, every_core_render, median_of(render_one_thread), median_of(write_times));
    std::printf("  start to exit, every core, against the render on %d threads: %.2f x\n", every_core,
                exit_all / every_core_render);
    std::printf("  start to exit, pinned, against the one-thread render plus the WAV write: %.2f x\n",
                exit_pinned / one_thread_and_write);

    // The same comparison for the machine alone: one-thread renders in as
    // many separate processes as the program has threads, against one.
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(static_cast<unsigned>(c), &allowed)) cpus.push_back(c);
        }
    }
    std::vector<double> alone, together;
    for (int k = 0; k < 3 && cpus.size() > 1; ++k) {
        alone.push_back(separate_render_cpu_seconds({cpu})[0]);
        together.push_back(median_of(separate_render_cpu_seconds(cpus)));
    }
    if (!alone.empty()) {
        std::printf("  one-thread render in %zu processes at once: %.3f s of CPU each (%.2f x alone; medians of 3)\n",
                    cpus.size(), median_of(together), median_of(together) / median_of(alone));
    }
    std::printf("\n");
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

// The block code's dry mix of the same second, block by block.
void block_mix_cost(benchmark::State& state, SimdLevel level) {
    const BlockKernels& kernels = block_kernels(level);
    const auto bus = std::make_unique<BlockBus>();
    for (auto _ : state) {
        for (int first = BENCH_FIRST; first < BENCH_FIRST + BENCH_FRAMES; first += BLOCK_FRAMES) {
            kernels.mix(first, std::min(BLOCK_FRAMES, BENCH_FIRST + BENCH_FRAMES - first), *bus);
            benchmark::DoNotOptimize(bus->left[0]);
        }
    }
    state.SetLabel("per rendered second");
}

// The echo over one second of a send, frame by frame or a block at a time.
void echo_cost(benchmark::State& state, bool in_blocks) {
    std::vector<float> left(BENCH_FRAMES, 0.1f), right(BENCH_FRAMES, -0.1f), send(BENCH_FRAMES);
    for (std::size_t i = 0; i < send.size(); ++i) send[i] = i % 3000 < 200 ? 0.5f : 0.0f;
    const auto echo = std::make_unique<PingPongDelay>();
    for (auto _ : state) {
        if (in_blocks) {
            for (int first = 0; first < BENCH_FRAMES; first += BLOCK_FRAMES) {
                const auto k = static_cast<std::size_t>(first);
                ping_pong_block(*echo, &left[k], &right[k], &send[k], std::min(BLOCK_FRAMES, BENCH_FRAMES - first));
            }
        } else {
            for (std::size_t i = 0; i < send.size(); ++i) {
                MixBus bus{left[i], right[i], send[i]};
                ping_pong_step(*echo, bus);
                left[i] = bus.left;
                right[i] = bus.right;
            }
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.SetLabel("per rendered second");
}

void song_runs_cost(benchmark::State& state) {
    for (auto _ : state) {
        for (int first = BENCH_FIRST; first < BENCH_FIRST + BENCH_FRAMES; first += BLOCK_FRAMES) {
            const int end = std::min(first + BLOCK_FRAMES, BENCH_FIRST + BENCH_FRAMES);
            for (int f = first; f < end;) f = song_run(f, end).end_frame;
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel("per rendered second");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == STREAMED_RENDER) return streamed_render_alone();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [--web-module=TRACK_JS] [benchmark flags]\n", argv[0]);
        return 2;
    }
    const std::string web_module_flag = "--web-module=";
    std::string web_module;
    for (int k = 2; k < argc; ++k) {
        if (std::string(argv[k]).rfind(web_module_flag, 0) == 0) {
            web_module = argv[k] + web_module_flag.size();
            for (int j = k; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    print_summary(argv[1], argv[0]);
    if (!web_module.empty()) print_web_render(web_module);
    print_program_costs(argv[1]);
    std::printf("Cost of each group step over one second of music (bar 4, every group playing), frame by frame,\n"
                "then the block code's whole mix on each level, the song runs and the echo:\n");
    std::fflush(stdout);
    for (const MixGroup& g : MIX_ORDER) {
        const std::string name = std::string("group_cost/") + g.name;
        benchmark::RegisterBenchmark(name.c_str(), [step = g.step](benchmark::State& state) { group_cost(state, step); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("song_position_cost", song_position_cost)->Unit(benchmark::kMillisecond);
    for (SimdLevel level : levels_to_measure()) {
        const std::string name = std::string("block_mix_cost/") + simd_level_name(level);
        benchmark::RegisterBenchmark(name.c_str(), [level](benchmark::State& state) { block_mix_cost(state, level); })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("song_runs_cost", song_runs_cost)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("echo_cost/frame_by_frame", [](benchmark::State& state) { echo_cost(state, false); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("echo_cost/blocks", [](benchmark::State& state) { echo_cost(state, true); })
        ->Unit(benchmark::kMillisecond);
    int bench_argc = argc - 1;
    argv[1] = argv[0];
    benchmark::Initialize(&bench_argc, argv + 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
