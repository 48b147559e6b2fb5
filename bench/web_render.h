// The web page's render against the native one, in the same run.
#pragma once

#include <string>

// Alternates the WebAssembly render under node (track_js: the page's module,
// run by web/tools/render_in_node.js) with the native render on one thread,
// and prints the medians and their ratio.
void print_web_render(const std::string& track_js);
