#include "web_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render.h"

namespace {

constexpr int RUNS = 7;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The seconds the module's render alone took in a node process (loading node
// and compiling the module are not counted); negative when it failed.
double web_render_seconds(const std::string& track_js) {
    const std::string command =
        "node " TALLOWMERRIN_SOURCE_DIR "/web/tools/render_in_node.js '" + track_js + "' --render-seconds";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return -1.0;
    double seconds = -1.0;
    if (std::fscanf(out, "%lf", &seconds) != 1) seconds = -1.0;
    return pclose(out) == 0 ? seconds : -1.0;
}

}  // namespace

void print_web_render(const std::string& track_js) {
    std::vector<float> track(TRACK_SAMPLES);
    std::vector<double> native_times, web_times;
    for (int k = 0; k < RUNS; ++k) {
        const auto start = std::chrono::steady_clock::now();
        render_track(StereoBuffer(track), 1);
        native_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        const double web = web_render_seconds(track_js);
        if (web < 0) {
            std::fprintf(stderr, "bench: the WebAssembly render under node failed (%s)\n", track_js.c_str());
            std::exit(1);
        }
        web_times.push_back(web);
    }
    const double native = median_of(native_times);
    const double web = median_of(web_times);
    std::printf("The web page's render, one thread, medians of %d runs, alternately:\n", RUNS);
    std::printf("  native render, 1 thread                : %7.3f s\n", native);
    std::printf("  WebAssembly render under node, 1 thread: %7.3f s  (%.2f x native)\n\n", web, web / native);
    std::fflush(stdout);
}
