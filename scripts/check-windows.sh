#!/usr/bin/env bash
# The Windows build: its imports, its unit tests under wine, and the program
# run under wine as a user runs it (tests/windows_program_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

make windows JOBS="$jobs"
scripts/setup.sh libgtest-dev libmpfr-dev wine64
# The unit tests in a build of their own, so that build-windows stays the program's.
cmake -S . -B build-windows-tests -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-windows-tests -j "$jobs" --target windows_unit_tests

# Statically linked: the only DLLs it may import are those of Windows itself.
imports=$(x86_64-w64-mingw32-objdump -p build-windows/tallowmerrin.exe | awk '/DLL Name:/ { print $3 }')
echo "imports:" $imports
bad=0
for dll in $imports; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | advapi32.dll | winmm.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) echo "error: tallowmerrin.exe imports $dll, which Windows does not have" >&2; bad=1 ;;
  esac
done
[ "$bad" -eq 0 ]
if ! grep -qix 'winmm.dll' <<<"$imports"; then
  echo "error: tallowmerrin.exe does not import winmm.dll (PlaySoundA)" >&2
  exit 1
fi

prefix=$(mktemp -d)
trap 'WINEPREFIX="$prefix/wine" /usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
WINEPREFIX="$prefix/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=d;mshtml=d" \
  /usr/lib/wine/wine64 build-windows-tests/tests/windows_unit_tests.exe </dev/null

cmake -S . -B build-windows-check -DCMAKE_BUILD_TYPE=Release -DTALLOWMERRIN_WINDOWS_EXE="$PWD/build-windows/tallowmerrin.exe"
cmake --build build-windows-check -j "$jobs" --target windows_program_tests
build-windows-check/tests/windows_program_tests
