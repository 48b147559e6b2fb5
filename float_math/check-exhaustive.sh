#!/usr/bin/env bash
# Exhaustive check of the float functions sin, exp, exp2 and tanh:
# all 2^32 inputs of each against the correctly rounded value (the C
# library's double function, MPFR near a rounding boundary), on every core;
# then all 2^32 inputs through the vector code of every level this machine
# runs, against those scalar functions.
# Then the functions built with GCC at -O0, Clang at -O3 -march=native with
# fused multiply-adds allowed, for aarch64 (fused too), Windows x86-64 and
# i686 with SSE2 must give the same results as this build on every 97th input
# and around every exceptional one.
# Usage: float_math/check-exhaustive.sh [threads]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh libgtest-dev libmpfr-dev clang g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64 g++-i686-linux-gnu

threads=${1:-$(nproc)}
dir=build-math
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j 8 --target check_float_math check_vector_math float_math_digest >/dev/null
"./$dir/float_math/tests/check_float_math" "$threads"
"./$dir/float_math/tests/check_vector_math" "$threads"

sources=(float_math/tests/float_math_digest.cpp float_math/sin.cpp float_math/exp.cpp float_math/exp2.cpp float_math/tanh.cpp)
flags=(-std=c++20 -O2 -fno-fast-math -Ifloat_math -static)
stride=97
expected=$("./$dir/float_math/tests/float_math_digest" $stride "$threads")
echo "digest of this build: $expected"
status=0
digest_row() {  # name, then the command that prints the digest
  local name=$1
  shift
  local actual
  actual=$("$@" 2>/dev/null | tr -d '\r' | tail -1)
  if [ "$actual" = "$expected" ]; then
    echo "same results: $name"
  else
    echo "DIFFERENT RESULTS: $name: $actual" >&2
    status=1
  fi
}
g++ -std=c++20 -O0 -ffp-contract=off -Ifloat_math "${sources[@]}" -pthread -o "$dir/digest-gcc-O0"
digest_row "g++ -O0" "$dir/digest-gcc-O0" $stride "$threads"
clang++ -std=c++20 -O3 -march=native -ffp-contract=fast -Ifloat_math "${sources[@]}" -pthread -o "$dir/digest-clang-native"
digest_row "clang++ -O3 -march=native -ffp-contract=fast" "$dir/digest-clang-native" $stride "$threads"
aarch64-linux-gnu-g++ "${flags[@]}" -ffp-contract=fast "${sources[@]}" -pthread -o "$dir/digest-aarch64"
digest_row "aarch64, -ffp-contract=fast (qemu-aarch64)" qemu-aarch64 "$dir/digest-aarch64" $stride "$threads"
x86_64-w64-mingw32-g++-posix "${flags[@]}" -ffp-contract=off "${sources[@]}" -o "$dir/digest-windows.exe"
wineprefix=$(mktemp -d)
digest_row "Windows x86-64 (wine64)" env WINEPREFIX="$wineprefix" WINEDEBUG=-all \
  /usr/lib/wine/wine64 "$dir/digest-windows.exe" $stride "$threads"
WINEPREFIX="$wineprefix" /usr/lib/wine/wineserver -w 2>/dev/null || true
rm -rf "$wineprefix"
i686-linux-gnu-g++ "${flags[@]}" -ffp-contract=off -msse2 -mfpmath=sse "${sources[@]}" -pthread -o "$dir/digest-i686"
digest_row "i686 SSE2" "$dir/digest-i686" $stride "$threads"
exit $status
