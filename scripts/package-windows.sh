#!/usr/bin/env bash
# Zips the Windows build: tallowmerrin.exe, README.txt and LICENSE.txt (CRLF
# line ends).
# Usage: scripts/package-windows.sh [build-dir]; the zip is written there as
# tallowmerrin-VERSION-windows.zip, VERSION from the top of packaging/changelog.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh zip
dir=${1:-build-windows}
exe=$dir/tallowmerrin.exe
if [ ! -f "$exe" ]; then
  echo "error: $exe not found; make windows builds it" >&2
  exit 1
fi
version=$(sed -n '1s/^tallowmerrin (\([^)]*\)).*/\1/p' packaging/changelog)
if [ -z "$version" ]; then
  echo "error: packaging/changelog: no version on its first line" >&2
  exit 1
fi

stage=$dir/zip
rm -rf "$stage"
mkdir -p "$stage"
cp "$exe" "$stage/tallowmerrin.exe"
sed 's/\r$//; s/$/\r/' packaging/README-windows.txt > "$stage/README.txt"
sed 's/\r$//; s/$/\r/' LICENSE > "$stage/LICENSE.txt"
zip_file=$dir/tallowmerrin-$version-windows.zip
rm -f "$zip_file"
(cd "$stage" && zip -q -X ../"$(basename "$zip_file")" tallowmerrin.exe README.txt LICENSE.txt)
echo "$zip_file"
