#!/usr/bin/env bash
# A build the ledger does not cover proves itself (make prove), as a packager
# with another compiler or other flags would do it:
# - configured with Debian's clang, every form is unproven, and configure
#   says why: the compiler differs, naming both; -V says no level is proven;
# - configured with one flag more, configure names that flag;
# - a form broken on purpose (the last bit of avx2's results flipped on
#   subnormal inputs) fails its check in the prove step, and nothing is
#   recorded;
# - make prove proves the clang build on this machine; after it the same
#   tree's program reports every level this processor has as proven and,
#   forced to each, runs it without a warning and writes the pinned track.
# The builds are build-prove-clang and build-prove-flags.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh clang libasound2-dev pkg-config

fail() {
  echo "check-prove: FAILED: $*" >&2
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home=$tmp/home
mkdir -p "$home"
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"
pinned=$(scripts/track-sha256.sh)

# The levels this processor has, from /proc/cpuinfo.
levels="generic sse2"
cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
has() { for f in "$@"; do [[ $cpu_flags == *" $f "* ]] || return 1; done; }
has avx2 fma && levels+=" avx2"
has avx512f avx512dq avx512bw avx512vl && levels+=" avx512"

build=build-prove-clang
rm -rf $build
CC=clang CXX=clang++ cmake --preset program -B $build > "$tmp/configure.log" 2>&1 ||
  fail "configure with clang: $(tail -20 "$tmp/configure.log")"
grep -Eq "^-- float_math: avx2 NOT PROVEN for this build \(the compiler differs: this build's is Clang [0-9.]+ .*, the proofs' GNU [0-9.]+ .*\); not used$" "$tmp/configure.log" ||
  fail "configure with clang does not name both compilers: $(grep PROVEN "$tmp/configure.log" | head -3)"
grep -Eq "^-- [0-9]+ forms of this build have no current proof.*make prove BUILD=.*about [0-9]+ min" "$tmp/configure.log" ||
  fail "configure with clang does not say how to prove the build: $(tail -3 "$tmp/configure.log")"
echo "ok: configure with clang names both compilers and the command that proves the build"
cmake --build $build -j "$(nproc)" --target tallowmerrin > "$tmp/build.log" 2>&1 || fail "the clang build: $(tail -20 "$tmp/build.log")"
report=$($build/tallowmerrin -V)
grep -qx 'scalar float functions: NOT PROVEN' <<< "$report" || fail "-V of the unproven build: $report"
for level in generic sse2 avx2 avx512; do
  grep -Eq "^$level +yes +NO " <<< "$report" || fail "-V of the unproven build calls $level proven: $report"
done
echo "ok: -V of the unproven build says no form is proven"

flags_build=build-prove-flags
rm -rf $flags_build
cmake --preset program -B $flags_build -DCMAKE_CXX_FLAGS=-fno-plt > "$tmp/configure-flags.log" 2>&1 ||
  fail "configure with -fno-plt: $(tail -20 "$tmp/configure-flags.log")"
grep -q "^-- synth: sse2 NOT PROVEN for this build (the flags differ: this build adds -fno-plt); not used$" "$tmp/configure-flags.log" ||
  fail "configure with -fno-plt does not name the flag: $(grep PROVEN "$tmp/configure-flags.log" | head -3)"
rm -rf $flags_build
echo "ok: configure with a flag more names it"

# The broken form: the prove step of float_math's avx2 with a fault in its check.
if [[ $levels == *avx2* ]]; then
  cmake --build $build -j "$(nproc)" --target check_vector_math > "$tmp/build.log" 2>&1 || fail "check_vector_math: $(tail -5 "$tmp/build.log")"
  cp $build/proofs/ledger.txt "$tmp/ledger-before.txt"
  if cmake -DFORMS=$build/proofs/forms.txt -DBUILD_LINES=$build/proofs/build.txt -DLIBRARY=float_math -DFORM=avx2 \
       -DMODE=record -DLEDGER=$build/proofs/ledger.txt -DCHECK=every-input:sin,exp,exp2,tanh:0-mismatches-against-scalar \
       "-DCOMMAND=$build/float_math/tests/check_vector_math|$(nproc)|--level|avx2|--break|subnormal" \
       -P float_math/tests/prove_form.cmake > "$tmp/broken.log" 2>&1; then
    fail "the prove step passed a form with flipped bits: $(tail -5 "$tmp/broken.log")"
  fi
  grep -q "MISMATCH" "$tmp/broken.log" || fail "the broken form's check named no mismatch: $(tail -5 "$tmp/broken.log")"
  grep -q "float_math avx2 x86_64-linux: FAILED" "$tmp/broken.log" || fail "the broken form's step did not say it failed: $(tail -5 "$tmp/broken.log")"
  cmp -s "$tmp/ledger-before.txt" $build/proofs/ledger.txt || fail "the broken form's step changed the build's ledger"
  echo "ok: a broken form fails its prove step and nothing is recorded"
fi

started=$(date +%s)
make --no-print-directory prove BUILD=$build > "$tmp/prove.log" 2>&1 || fail "make prove: $(tail -30 "$tmp/prove.log")"
echo "ok: make prove BUILD=$build took $(( $(date +%s) - started )) s on $(nproc) processors"
program=$PWD/$build/tallowmerrin
report=$("$program" -V)
grep -qx 'scalar float functions: proven' <<< "$report" || fail "-V after make prove: $report"
for level in $levels; do
  grep -Eq "^$level +yes +yes +yes" <<< "$report" || fail "-V after make prove does not call $level proven: $report"
  run=$tmp/run-$level
  mkdir -p "$run"
  status=0
  (cd "$run" && printf '\033' | HOME="$home" XDG_CONFIG_HOME="$home" TALLOWMERRIN_SIMD=$level timeout 120 \
     "$program" > stdout 2> stderr) || status=$?
  [ $status -eq 0 ] || fail "TALLOWMERRIN_SIMD=$level after make prove: status $status: $(cat "$run/stderr")"
  [ ! -s "$run/stderr" ] || fail "TALLOWMERRIN_SIMD=$level after make prove warned: $(cat "$run/stderr")"
  [ "$(sha256sum < "$run/tallowmerrin.wav" | cut -d' ' -f1)" = "$pinned" ] ||
    fail "TALLOWMERRIN_SIMD=$level after make prove wrote another track"
done
echo "ok: after make prove, each of $levels is proven and runs when asked, without a warning, writing the pinned track"
echo "check-prove: all passed"
