#!/usr/bin/env bash
# Builds the program with GCC and Clang at -O0, -O3 and -O3 -march=native and
# checks that every build writes the track with the pinned SHA-256 on each
# vector level this processor runs (forced with TALLOWMERRIN_SIMD); then the
# synthesis and the writer alone (tests/render_to_file.cpp), static, for
# aarch64 under qemu (NEON and generic), Windows x86-64 under wine (each
# level) and i686 with SSE2, which must write the same bytes, and an i686
# build with x87 arithmetic, which must be refused.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64 g++-i686-linux-gnu

pinned=$(grep -o 'TRACK_SHA256 = "[0-9a-f]*"' tests/render_test.cpp | grep -o '[0-9a-f]\{64\}')
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"  # no sound from CI

# The vector levels an x86-64 processor like this one runs, best first.
x86_levels() {
  local flags
  flags=$(grep -m1 '^flags' /proc/cpuinfo)
  if grep -qw avx512bw <<<"$flags" && grep -qw avx512dq <<<"$flags" && grep -qw avx512vl <<<"$flags"; then
    echo -n "avx512 "
  fi
  if grep -qw avx2 <<<"$flags" && grep -qw fma <<<"$flags"; then echo -n "avx2 "; fi
  echo "sse2 generic"
}

# The levels of this machine's own builds, each of which writes the track
# with every one forced by TALLOWMERRIN_SIMD.
native_levels() {
  case "$(uname -m)" in
    x86_64) x86_levels ;;
    aarch64) echo "neon generic" ;;
    *) echo "generic" ;;
  esac
}

status=0
for compiler in g++ clang++; do
  for flags in "-O0" "-O3" "-O3 -march=native"; do
    dir="build-bytes-$compiler-$(echo "$flags" | tr -c 'a-zA-Z0-9' '_')"
    cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=None \
      -DCMAKE_CXX_FLAGS="$flags" -DTALLOWMERRIN_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$(nproc)" --target tallowmerrin >/dev/null
    for level in $(native_levels); do
      rm -f "$dir/track.wav"
      printf '\033' | TALLOWMERRIN_SIMD=$level HOME="$home" XDG_CONFIG_HOME="$home" \
        "./$dir/tallowmerrin" "$dir/track.wav" >/dev/null
      actual=$(sha256sum "$dir/track.wav" | cut -d' ' -f1)
      if [ "$actual" = "$pinned" ]; then
        echo "same bytes: $compiler $flags, $level"
      else
        echo "DIFFERENT BYTES: $compiler $flags, $level: $actual (pinned $pinned)" >&2
        status=1
      fi
    done
  done
done
# The synthesis and the writer for other processors and systems, built with
# the flags of the CMake build.
sources=(tests/render_to_file.cpp synth/*.cpp float_math/*.cpp audio_file/wav_writer.cpp)
flags=(-std=c++20 -O2 -ffp-contract=off -fno-fast-math -Isynth -Ifloat_math -Iaudio_file -static)
cross=build-bytes-cross
rm -rf "$cross"
mkdir -p "$cross"

# The code compiled once per vector level, as cmake/simd_levels.cmake
# compiles it, and the rest once, told which levels there are:
# build_render COMPILER OUTPUT "LEVEL:LANES:FLAGS"... -- EXTRA_FLAGS...
# with the target's levels. The block code of synth/blocks/ also has the
# generic level everywhere, on the float functions' portable code; the array
# functions of float_math have it where the target's levels lack it
# (vector_arrays_generic.cpp).
build_render() {
  local compiler=$1 output=$2
  shift 2
  local levels=() extra=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do levels+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  extra=("$@")
  local objects=() defines=() base=() level lanes level_flags source object spec
  compile_level() {  # source, level, lanes, flags...
    local src=$1 lvl=$2 n=$3
    shift 3
    object="$output.$(basename "$src" .cpp)_$lvl.o"
    "$compiler" "${flags[@]}" "${extra[@]}" "$@" -DSIMD_LEVEL="$lvl" -DSIMD_LANES="$n" -c "$src" -o "$object"
    objects+=("$object")
  }
  local block_levels=("generic:1:-DFLOAT_MATH_PORTABLE_LANES=1")
  for spec in "${levels[@]}"; do [ "${spec%%:*}" = generic ] || block_levels+=("$spec"); done
  for spec in "${block_levels[@]}"; do
    IFS=: read -r level lanes level_flags <<<"$spec"
    defines+=("-DSYNTH_BLOCKS_$level=1")
    # shellcheck disable=SC2086
    for source in synth/blocks/*.cpp; do compile_level "$source" "$level" "$lanes" $level_flags; done
  done
  local has_generic=0
  for spec in "${levels[@]}"; do
    IFS=: read -r level lanes level_flags <<<"$spec"
    [ "$level" = generic ] && has_generic=1
    defines+=("-DFLOAT_MATH_HAS_$level")
    # shellcheck disable=SC2086
    compile_level float_math/vector_arrays_level.cpp "$level" "$lanes" $level_flags
  done
  for source in "${sources[@]}"; do
    case "$source" in
      float_math/vector_arrays_level.cpp) ;;
      float_math/vector_arrays_generic.cpp) [ "$has_generic" = 1 ] || base+=("$source") ;;
      *) base+=("$source") ;;
    esac
  done
  "$compiler" "${flags[@]}" "${extra[@]}" "${defines[@]}" "${base[@]}" "${objects[@]}" -o "$output"
}
cross_row() {  # name, output file, then the command that writes it
  local name=$1 file=$2
  shift 2
  if ! "$@" >/dev/null 2>"$cross/run.log"; then
    echo "DIFFERENT BYTES: $name: the render failed" >&2
    cat "$cross/run.log" >&2
    status=1
    return
  fi
  local actual
  actual=$(sha256sum "$file" | cut -d' ' -f1)
  if [ "$actual" = "$pinned" ]; then
    echo "same bytes: $name"
  else
    echo "DIFFERENT BYTES: $name: $actual (pinned $pinned)" >&2
    status=1
  fi
}

build_render aarch64-linux-gnu-g++ "$cross/render-aarch64" neon:4: -- -pthread
for level in neon generic; do
  cross_row "aarch64 (g++-aarch64-linux-gnu -O2, qemu-aarch64), $level" "$cross/aarch64-$level.wav" \
    env TALLOWMERRIN_SIMD=$level qemu-aarch64 "$cross/render-aarch64" "$cross/aarch64-$level.wav"
done

build_render x86_64-w64-mingw32-g++-posix "$cross/render-windows.exe" sse2:4: \
  "avx2:8:-mavx2 -mfma" "avx512:16:-mavx512f -mavx512dq -mavx512bw -mavx512vl -mfma"
wineprefix=$(mktemp -d)
for level in $(x86_levels); do
  cross_row "Windows x86-64 (x86_64-w64-mingw32-g++-posix -O2, wine64), $level" "$cross/windows-$level.wav" \
    env -C "$cross" TALLOWMERRIN_SIMD=$level WINEPREFIX="$wineprefix" WINEDEBUG=-all HOME="$home" \
    /usr/lib/wine/wine64 render-windows.exe "windows-$level.wav"
done
WINEPREFIX="$wineprefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
rm -rf "$wineprefix"

build_render i686-linux-gnu-g++ "$cross/render-i686" generic:1: -- -msse2 -mfpmath=sse -pthread
cross_row "i686 SSE2 (i686-linux-gnu-g++ -O2 -msse2 -mfpmath=sse)" "$cross/i686.wav" \
  "$cross/render-i686" "$cross/i686.wav"

# x87 arithmetic would write another file: the build must stop with a message.
if i686-linux-gnu-g++ "${flags[@]}" -mfpmath=387 -c synth/bass.cpp -o "$cross/bass-x87.o" 2>"$cross/x87.log"; then
  echo "NOT REFUSED: i686 with x87 arithmetic builds the synthesis" >&2
  status=1
elif grep -q 'extended precision (x87)' "$cross/x87.log"; then
  echo "refused: i686 with x87 arithmetic ($(grep -o '#error.*' "$cross/x87.log" | head -1))"
else
  echo "i686 with x87 arithmetic failed for another reason:" >&2
  cat "$cross/x87.log" >&2
  status=1
fi
exit $status
