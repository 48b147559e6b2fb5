#!/usr/bin/env bash
# Regenerates the constants of the float functions: the polynomials and tables
# (gen_constants.py, mpmath), those of the vector first tries with their
# proven bounds (gen_vector_constants.py, mpmath) and the tables of
# exceptional inputs (gen_exceptions.cpp, MPFR).
# Usage: float_math/tools/generate.sh [--check]
#   --check  regenerate into a temporary directory and fail if anything differs
#            from the committed files.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh g++ python3 python3-mpmath libmpfr-dev

out=float_math
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
[ "${1:-}" = "--check" ] && out=$tmp

g++ -std=c++20 -O2 -Ifloat_math float_math/tools/gen_exceptions.cpp -o "$tmp/gen_exceptions" -lmpfr -lgmp -pthread
python3 float_math/tools/gen_constants.py > "$tmp/constants.h"
python3 float_math/tools/gen_vector_constants.py > "$tmp/vector_constants.h"
"$tmp/gen_exceptions" "$(nproc)" > "$tmp/exceptions.h"
if [ "$out" = "$tmp" ]; then
  status=0
  for f in constants vector_constants exceptions; do
    if cmp -s "$tmp/$f.h" "float_math/float_math_$f.h"; then
      echo "same: float_math/float_math_$f.h"
    else
      echo "DIFFERENT: float_math/float_math_$f.h does not match its generator" >&2
      diff "float_math/float_math_$f.h" "$tmp/$f.h" | head -20 >&2 || true
      status=1
    fi
  done
  exit $status
fi
mv "$tmp/constants.h" float_math/float_math_constants.h
mv "$tmp/vector_constants.h" float_math/float_math_vector_constants.h
mv "$tmp/exceptions.h" float_math/float_math_exceptions.h
echo "wrote float_math/float_math_constants.h, float_math_vector_constants.h and float_math_exceptions.h"
