#!/usr/bin/env bash
# Every build writes the same bytes: the program built with GCC and Clang at
# -O0, -O3 and -O3 -march=native, and the synthesis and the writer alone
# (tests/render_to_file.cpp) built for aarch64 (under qemu-aarch64), Windows
# x86-64 (under wine) and i686 with SSE2, each write the track that
# tests/track.sha256 pins; a build of the synthesis for i686 with x87
# arithmetic must be refused. Each row is a workflow preset of
# CMakePresets.json (configure, build, ctest -L bytes), its flags there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64 g++-i686-linux-gnu
scripts/workflows.sh bytes-gcc-O0 bytes-gcc-O3 bytes-gcc-native bytes-clang-O0 bytes-clang-O3 bytes-clang-native \
  bytes-aarch64 bytes-windows bytes-i686
