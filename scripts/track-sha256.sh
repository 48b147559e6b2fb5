#!/usr/bin/env bash
# Prints the pinned SHA-256 of the track's WAV file, from tests/track.sha256.
set -euo pipefail
cd "$(dirname "$0")/.."
hash=$(grep -o -m1 '[0-9a-f]\{64\}' tests/track.sha256 || true)
if [ -z "$hash" ]; then
  echo "error: no pinned SHA-256 in tests/track.sha256" >&2
  exit 1
fi
echo "$hash"
