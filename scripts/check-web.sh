#!/usr/bin/env bash
# The web page's build (make web) under Debian's node: the WebAssembly module
# the page ships renders the track and writes the file with the pinned
# SHA-256, and the page's own logic (status line, wait, WAV samples) passes
# its tests. Both are CTest tests of build-wasm/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh emscripten nodejs wabt

make --no-print-directory web JOBS="${JOBS:-6}" >/dev/null
pinned=$(scripts/track-sha256.sh)
emcc_version=$(emcc --version | head -1 | grep -o '[0-9]\+\.[0-9]\+\.[0-9]\+' | head -1)
if ctest --test-dir build-wasm --output-on-failure; then
  echo "same bytes: WebAssembly (emcc $emcc_version -O2, one thread, node $(node --version)): $pinned"
else
  echo "DIFFERENT BYTES or a failed test of the web page: see above; the file is build-wasm/web/tallowmerrin.wav" >&2
  exit 1
fi
