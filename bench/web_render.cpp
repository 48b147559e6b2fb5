/*
 * Times one render natively, in the WebAssembly module under node and in a page in Chromium, then
 * prints medians and ratios to stdout. The native render is called in this process, while the
 * other two run as child processes whose printed figures are read back through a pipe. All the
 * measurements of a round are taken before the next round starts, so a slow spell of the machine
 * tends to touch every kind rather than one. A failure of the plain node render ends the process,
 * but the generic level and the page may fail and the report still appears.
 */
#include "web_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "render.h"
#include "simd_level.h"
#include "track_level.h"

namespace {

constexpr int RUNS = 5;

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty. Five
// values give index 2, the middle one; an even count gives the upper of the two middle values.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The caller passes the same buffer each time, so its allocation stays outside the timed span.
double native_render_seconds(std::vector<float>& track, SimdLevel level) {
    const auto start = std::chrono::steady_clock::now();
    render_track(StereoBuffer(track), 1, level);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The seconds the module's render took on one thread in a node process
// (loading node and compiling the module are not counted), at the level the
// module picks or at the one named; negative when it failed.
double node_render_seconds(const std::string& site, const char* level = nullptr) {
    std::string command = "node " TALLOWMERRIN_SOURCE_DIR "/web/tools/render_in_node.js '" + site + "' --render-seconds";
    if (level != nullptr) command += std::string(" --level ") + level;
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return -1.0;
    // Stays negative unless a number is read, so output that doesn't start with one counts as a
    // failure.
    double seconds = -1.0;
    if (std::fscanf(out, "%lf", &seconds) != 1) seconds = -1.0;
    // The exit status is known only once the pipe is closed, so a figure already read is still
    // dropped if node ended with an error.
    return pclose(out) == 0 ? seconds : -1.0;
}

// The three lists grow together, one entry per row read, so an index means the same page load in
// each.
struct PageFigures {
    std::vector<double> click_ms, render_ms, after_ms;
};

// The page's figures by worker count, and separately for its default count.
struct PageRows {
    std::map<int, PageFigures> by_workers;
    PageFigures by_default;
    int default_workers = 0;
};

// One round of the page's own bench in headless Chromium: a fresh tab for
// each worker count it tries, its figures added to figures by worker count.
// False when Chromium or the bench could not run.
bool page_round(const std::string& site, PageRows& rows_seen) {
    const std::string command =
        "node " TALLOWMERRIN_SOURCE_DIR "/web/bench/page_render.js '" + site + "' 1 --rows 2>/dev/null";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    int workers = 0, by_default = 0;
    double click = 0, render = 0, after = 0;
    int rows = 0;
    // Each row holds a worker count, three times in milliseconds and a flag for the default count.
    // Reading stops at the end of output or at the first row that doesn't fit.
    while (std::fscanf(out, "%d %lf %lf %lf %d", &workers, &click, &render, &after, &by_default) == 5) {
        if (by_default != 0) rows_seen.default_workers = workers;
        // A default row goes only to by_default, so a count can appear both there and in
        // by_workers without the two being mixed.
        PageFigures& f = by_default != 0 ? rows_seen.by_default : rows_seen.by_workers[workers];
        f.click_ms.push_back(click);
        f.render_ms.push_back(render);
        f.after_ms.push_back(after);
        ++rows;
    }
    // Rows read before a failure stay in rows_seen.
    return pclose(out) == 0 && rows > 0;
}

// "web/out/track.js" gives "web/out", and a bare "track.js" gives "." for the current directory.
std::string site_of(const std::string& track_js) {
    const auto slash = track_js.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : track_js.substr(0, slash);
}

}  // namespace

void print_web_render(const std::string& track_js) {
    const std::string site = site_of(track_js);
    const SimdLevel best = best_track_level();
    const bool has_sse2 = simd_level_available(SimdLevel::sse2);
    std::vector<float> track(TRACK_SAMPLES);
    std::vector<double> best_times, sse2_times, node_times, node_generic_times;
    PageRows page;
    bool page_ran = true;
    for (int k = 0; k < RUNS; ++k) {
        best_times.push_back(native_render_seconds(track, best));
        if (has_sse2) sse2_times.push_back(native_render_seconds(track, SimdLevel::sse2));
        const double node = node_render_seconds(site);
        if (node < 0) {
            std::fprintf(stderr, "bench: the WebAssembly render under node failed (%s)\n", site.c_str());
            std::exit(1);
        }
        node_times.push_back(node);
        // A failure is kept as -1.0 and sorts ahead of real times, so with five runs the median
        // turns negative once three have failed.
        node_generic_times.push_back(node_render_seconds(site, "generic"));
        // After one failed round the page isn't tried again, while the native and node runs go on.
        if (page_ran) page_ran = page_round(site, page);
    }
    const double native_best = median_of(best_times);
    // Without SSE2 the best level stands in, and sse2_name follows it so that the printed ratio
    // names the level really used.
    const double native_sse2 = has_sse2 ? median_of(sse2_times) : native_best;
    const char* sse2_name = has_sse2 ? "sse2" : simd_level_name(best);
    const double node = median_of(node_times);
    std::printf("The web page's render against the native one, medians of %d runs, alternately:\n", RUNS);
    std::printf("  native render, 1 thread, %-7s (best)                : %7.3f s\n", simd_level_name(best), native_best);
    if (has_sse2) std::printf("  native render, 1 thread, sse2                         : %7.3f s\n", native_sse2);
    // Ratios are web time over native time: 0.30 s against 0.20 s prints 1.50, meaning the web
    // render takes half as long again.
    std::printf("  WebAssembly under node, 1 thread                      : %7.3f s  (%.2f x native %s, %.2f x %s)\n",
                node, node / native_sse2, sse2_name, node / native_best, simd_level_name(best));
    const double node_generic = median_of(node_generic_times);
    if (node_generic > 0) {
        std::printf("  WebAssembly under node, 1 thread, generic             : %7.3f s  (%.2f x the page's own level)\n",
                    node_generic, node_generic / node);
    } else {
        std::printf("  WebAssembly under node, 1 thread, generic             : did not run\n");
    }
    if (!page_ran || page.by_default.render_ms.empty()) {
        std::printf("  (the page in Chromium did not run here: scripts/bench-web.sh installs Chromium and measures it)\n");
    }
    // Needs at least one figure in f, which holds for each map entry because page_round fills an
    // entry as soon as it creates it.
    const auto row = [&](const char* label, int workers, const PageFigures& f) {
        const double render = median_of(f.render_ms) / 1000.0;
        std::printf("  the page in Chromium, %d worker%s%-10s render    : %7.3f s  (%.2f x native %s, %.2f x %s)\n",
                    workers, workers == 1 ? " " : "s", label, render, render / native_sse2, sse2_name,
                    render / native_best, simd_level_name(best));
    };
    for (const auto& [workers, f] : page.by_workers) row("", workers, f);
    if (!page.by_default.render_ms.empty()) {
        row(" (default)", page.default_workers, page.by_default);
        std::printf("  the page in Chromium, default workers, click to sound : %7.3f s  (%.1f ms of it after the first blocks)\n",
                    median_of(page.by_default.click_ms) / 1000.0, median_of(page.by_default.after_ms));
    }
    std::printf("\n");
    std::fflush(stdout);
}
