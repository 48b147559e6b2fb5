#!/usr/bin/env bash
# Zips the Windows build: tallowmerrin.exe, README.txt and LICENSE.txt (CRLF
# line ends). The zip is reproducible: its members stand in a fixed order,
# with fixed modes, no extra fields (no owners, no access times) and the time
# that packaging/source-date-epoch.sh gives (the last commit's), as UTC.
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

source_date_epoch=$(packaging/source-date-epoch.sh)

stage=$dir/zip
rm -rf "$stage"
mkdir -p "$stage"
cp "$exe" "$stage/tallowmerrin.exe"
sed 's/\r$//; s/$/\r/' packaging/README-windows.txt > "$stage/README.txt"
sed 's/\r$//; s/$/\r/' LICENSE > "$stage/LICENSE.txt"
members=(tallowmerrin.exe README.txt LICENSE.txt)
chmod 755 "$stage/tallowmerrin.exe"
chmod 644 "$stage/README.txt" "$stage/LICENSE.txt"
touch -d "@$source_date_epoch" "${members[@]/#/$stage/}"
zip_file=$dir/tallowmerrin-$version-windows.zip
rm -f "$zip_file"
# A zip member's time is local time: UTC here, whatever the user's zone.
# -X leaves out the extra fields, -D the directory entries.
(cd "$stage" && TZ=UTC0 LC_ALL=C zip -q -X -D ../"$(basename "$zip_file")" "${members[@]}")
echo "$zip_file"
