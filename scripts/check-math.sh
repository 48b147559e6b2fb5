#!/usr/bin/env bash
# Exhaustive check of the float functions sin, exp, exp2 and tanh in synth/:
# all 2^32 inputs of each against the correctly rounded value (the C
# library's double function, MPFR near a rounding boundary), on every core.
# Usage: scripts/check-math.sh [threads]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libmpfr-dev

dir=build-math
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j 8 --target check_float_math >/dev/null
"./$dir/tests/check_float_math" "${1:-$(nproc)}"
