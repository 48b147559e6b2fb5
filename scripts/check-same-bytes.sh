#!/usr/bin/env bash
# Builds the program with GCC and Clang at -O0, -O3 and -O3 -march=native and
# checks that every build writes the track with the pinned SHA-256.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang

pinned=$(grep -o 'TRACK_SHA256 = "[0-9a-f]*"' tests/render_test.cpp | grep -o '[0-9a-f]\{64\}')
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"  # no sound from CI

status=0
for compiler in g++ clang++; do
  for flags in "-O0" "-O3" "-O3 -march=native"; do
    dir="build-bytes-$compiler-$(echo "$flags" | tr -c 'a-zA-Z0-9' '_')"
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_CXX_FLAGS="$flags" -DTALLOWMERRIN_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target tallowmerrin >/dev/null
    printf '\033' | HOME="$home" XDG_CONFIG_HOME="$home" "./$dir/tallowmerrin" "$dir/track.wav" >/dev/null
    actual=$(sha256sum "$dir/track.wav" | cut -d' ' -f1)
    if [ "$actual" = "$pinned" ]; then
      echo "same bytes: $compiler $flags"
    else
      echo "DIFFERENT BYTES: $compiler $flags: $actual (pinned $pinned)" >&2
      status=1
    fi
  done
done
exit $status
