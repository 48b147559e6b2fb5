#!/usr/bin/env bash
# Fuzzes the WAV reader for a bounded time from the seed corpus.
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/setup.sh clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/* "$work/"
# New inputs go to the scratch copy; a crash leaves its input in build-fuzz/
# to be added to fuzz/corpus/ once fixed.
./build-fuzz/fuzz/wav_reader_fuzz -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
  -artifact_prefix=build-fuzz/ -print_final_stats=1 "$work"
