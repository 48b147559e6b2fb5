#!/usr/bin/env bash
# The Windows build: its imports, its unit tests under wine (the workflow
# preset windows-tests), and the program run under wine as a user runs it
# (windows-program: tests/windows_program_test.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

make windows JOBS="$jobs" CMAKE_ARGS=-DTALLOWMERRIN_REQUIRE_PROOFS=ON
scripts/setup.sh libgtest-dev libmpfr-dev wine64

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
  echo "error: tallowmerrin.exe does not import winmm.dll (PlaySoundW)" >&2
  exit 1
fi

CMAKE_BUILD_PARALLEL_LEVEL=$jobs scripts/workflows.sh windows-tests windows-program
