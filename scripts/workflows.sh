#!/usr/bin/env bash
# Runs CMake workflow presets (CMakePresets.json) one after the other: each
# configures its build, builds it and runs its tests. Prints one line a
# preset with the time it took, and the end of the log of one that fails;
# each whole log is in build-logs/. Exits 1 when any failed.
# Usage: scripts/workflows.sh PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
mkdir -p build-logs
status=0
for preset in "$@"; do
  log=build-logs/$preset.log
  started=$(date +%s)
  if cmake --workflow --preset "$preset" > "$log" 2>&1; then
    echo "passed: $preset ($(( $(date +%s) - started )) s)"
  else
    echo "FAILED: $preset ($(( $(date +%s) - started )) s); the end of $log:" >&2
    tail -n 60 "$log" >&2
    status=1
  fi
done
exit $status
