#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (the preset sanitize); any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libgtest-dev libmpfr-dev
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
