#!/usr/bin/env bash
# The web page's build (make web) under Debian's node: the WebAssembly module
# the page ships, in the page's own render workers, writes the file with the
# pinned SHA-256 from 1, 2, 3 and the default number of workers; its vector
# code uses SIMD128's own lane operations (read from its disassembly with
# wabt's wasm-objdump); and the page's own logic (status line, wait, WAV
# samples) passes its tests. All are CTest tests of build-wasm/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh emscripten nodejs wabt

make --no-print-directory web JOBS="${JOBS:-6}" CMAKE_ARGS=-DTALLOWMERRIN_REQUIRE_PROOFS=ON >/dev/null
pinned=$(scripts/track-sha256.sh)
emcc_version=$(emcc --version | head -1 | grep -o '[0-9]\+\.[0-9]\+\.[0-9]\+' | head -1)
if ctest --test-dir build-wasm --output-on-failure; then
  echo "same bytes: WebAssembly (emcc $emcc_version -O2, SIMD128, 1, 2, 3 and the default workers, node $(node --version)): $pinned"
else
  echo "DIFFERENT BYTES or a failed test of the web page: see above; the file is build-wasm/web/tallowmerrin.wav" >&2
  exit 1
fi
