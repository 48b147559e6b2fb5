#!/usr/bin/env bash
# The web page's figures (make bench runs it; the module's render and the
# page's against the native one are rows of bench_render): in headless
# Chromium, fresh tabs for 1, 2, 4 and the default number of workers, the
# time from the click to the sound, the render and the part after it,
# alternately with the same module on one thread under node; how soon the
# page paints from a local server against a bare page, in the same run; and
# the size of its files before compression, with gzip's for comparison.
# Usage: scripts/bench-web.sh [LOADS]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh emscripten nodejs chromium python3
make --no-print-directory web JOBS="${JOBS:-6}" >/dev/null

node web/bench/page_render.js build-web 5
node web/bench/first_paint.js build-web "${1:-11}"

echo "The page's files in build-web/, before compression (gzip -9 for comparison):"
total=0
gzipped=0
for f in build-web/*; do
  bytes=$(stat -c %s "$f")
  packed=$(gzip -9 -c "$f" | wc -c)
  total=$((total + bytes))
  gzipped=$((gzipped + packed))
  printf '  %-22s %8d bytes  (%d)\n' "$(basename "$f")" "$bytes" "$packed"
done
printf '  %-22s %8d bytes  (%d)\n\n' "in all" "$total" "$gzipped"
