// The web page's render against the native one, in the same run.
#pragma once

#include <string>

// Alternates the native render on one thread, at the best vector level and
// at SSE2, with the WebAssembly module's render on one thread under node
// (track_js: the page's module, run by web/tools/render_in_node.js) and with
// a round of the page's own bench in headless Chromium (web/bench/
// page_render.js, when Chromium is there), and prints the medians and their
// ratios.
void print_web_render(const std::string& track_js);
