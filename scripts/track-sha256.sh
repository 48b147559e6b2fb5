#!/usr/bin/env bash
# Prints the pinned SHA-256 of the track's WAV file, from the one place it is
# kept: tests/track.sha256 where that file exists, else the constant in
# tests/render_test.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f tests/track.sha256 ]; then
  hash=$(grep -o -m1 '[0-9a-f]\{64\}' tests/track.sha256 || true)
else
  hash=$(grep -o 'TRACK_SHA256 = "[0-9a-f]*"' tests/render_test.cpp | grep -o '[0-9a-f]\{64\}' || true)
fi
if [ -z "$hash" ]; then
  echo "error: no pinned SHA-256 in tests/track.sha256 or tests/render_test.cpp" >&2
  exit 1
fi
echo "$hash"
