#!/usr/bin/env bash
# The float functions sin, exp, exp2 and tanh on every one of the 2^32 inputs:
# against the correctly rounded value (the C library's double function, MPFR
# near a rounding boundary), on every core, and the digest of those results
# against float_math/tests/results.digest. Then every other build must give
# the same results on every input, digest against digest: GCC at -O0, Clang
# at -O3 -march=native with multiply-adds fused inside the functions, aarch64
# fused too (under qemu-aarch64), Windows x86-64 (under wine) and i686 with
# SSE2. Each row is a workflow preset of CMakePresets.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libmpfr-dev clang g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64 g++-i686-linux-gnu
scripts/workflows.sh exhaustive results-gcc-O0 results-clang-native-fma results-aarch64-fma results-windows results-i686
