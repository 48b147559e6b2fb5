#!/usr/bin/env bash
# The proofs of every form of the code on every target this machine runs
# (cmake/proofs.cmake, float_math/proofs.txt): the scalar float functions,
# float_math's array code and synth's block code at each vector level, built
# natively and for aarch64 (under qemu-aarch64), Windows x86-64 (under wine),
# i686 and WebAssembly (under node). Each target is a workflow preset of
# CMakePresets.json (proofs, proofs-aarch64, proofs-windows, proofs-i686,
# proofs-wasm) whose proof.* tests do the work
# (float_math/tests/prove_form.cmake); natively also the Debian package's
# build, with Debian's flags (proofs-debian, its lines TARGET/debian).
#
# Usage: float_math/check-exhaustive.sh [--record | --full] [--threads N] [--native]
#   (none)     CI: a form whose ledger line is current runs a sample (seeded
#              by the commit), any other runs on every input and fails on a
#              mismatch; a form this machine cannot run is named as not run.
#   --record   every form whose line is not current runs on every input and,
#              when it passes, gets its line in float_math/proofs.txt; those
#              already current are not run again.
#   --full     every form runs on every input and gets its line.
#   --threads  the threads of each check (default: every core).
#   --native   this machine's own target only.
# Then the scalar results of two builds no user runs, GCC at -O0 and Clang at
# -O3 -march=native with fused multiply-adds, whose results must still be the
# proven ones: on the sample against the native build's (--full: on every
# input, against float_math/tests/results.digest).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=ci
threads=$(nproc)
native_only=0
while [ $# -gt 0 ]; do
  case $1 in
    --record) mode=record ;;
    --full) mode=full ;;
    --threads) threads=$2; shift ;;
    --native) native_only=1 ;;
    *) echo "usage: $0 [--record | --full] [--threads N] [--native]" >&2; exit 2 ;;
  esac
  shift
done
export PROOF_MODE=$mode PROOF_THREADS=$threads
export PROOF_SEED=$(git rev-parse HEAD 2>/dev/null || date +%s)
echo "proofs: $mode, $threads threads, sample seed $PROOF_SEED"

presets=(proofs proofs-debian)
packages=(libmpfr-dev dpkg-dev)
if [ $native_only = 0 ]; then
  presets+=(proofs-aarch64 proofs-windows proofs-i686 proofs-wasm)
  packages+=(g++-aarch64-linux-gnu qemu-user g++-mingw-w64-x86-64-posix wine64 g++-i686-linux-gnu emscripten nodejs)
fi
scripts/setup.sh "${packages[@]}"

status=0
scripts/workflows.sh proofs || status=1
# The cross builds' scalar samples have no oracle: their digest must be the
# native build's, whose every input the oracle checked.
if [ -x build-proofs/float_math/tests/check_float_math ]; then
  PROOF_SCALAR_SAMPLE=$(build-proofs/float_math/tests/check_float_math --sample "$PROOF_SEED" |
    sed -n 's/^digest of the sample.s results: //p')
  export PROOF_SCALAR_SAMPLE
fi
if [ ${#presets[@]} -gt 1 ]; then
  scripts/workflows.sh "${presets[@]:1}" || status=1
fi
# One line per form from every log: proven, sampled, not run, failed.
echo "proofs, one line per form:"
grep -h -E "^([0-9]+: )?(float_math|synth) [a-z0-9]+ [a-z0-9_]+-[a-z0-9]+(/[a-z0-9-]+)?: (passed|FAILED|NOT RUN|proven)" \
  $(printf 'build-logs/%s.log ' "${presets[@]}") 2>/dev/null | sed -E 's/^[0-9]+: //' || true
if [ $native_only = 0 ]; then
  scripts/setup.sh clang
  if [ $mode = full ]; then
    scripts/workflows.sh results-gcc-O0 results-clang-native-fma || status=1
  else
    for build in gcc-O0 clang-native-fma; do
      if ! { cmake --preset $build && cmake --build --preset results-$build --target float_math_digest; } \
          > build-logs/results-$build.log 2>&1; then
        echo "FAILED: results-$build does not build; see build-logs/results-$build.log" >&2
        status=1
      elif [ -z "${PROOF_SCALAR_SAMPLE:-}" ]; then
        echo "results-$build: NOT RUN (sample): no native sample digest to compare with" >&2
        status=1
      elif [ "$(build-$build/float_math/tests/float_math_digest --sample "$PROOF_SEED" |
                sed -n 's/^digest of the sample.s results: //p')" = "$PROOF_SCALAR_SAMPLE" ]; then
        echo "results-$build: the sample's results are the proven ones"
      else
        echo "FAILED: results-$build: the sample's results differ from the proven ones" >&2
        status=1
      fi
    done
  fi
fi
exit $status
