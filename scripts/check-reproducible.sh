#!/usr/bin/env bash
# Checks that what we ship is reproducible: builds the Debian package (make
# package), the Windows zip (make package-windows) and the web site (make web)
# twice from the commit checked out here, in two clones at different paths,
# the second build later than the first and under another umask, locale and
# time zone, and compares the SHA-256 of each. On a difference it runs
# diffoscope on the two and prints what differs (the whole report stays in
# build-reproducible/). It also checks that the package's and the zip's
# members carry the last commit's time and fixed owners and modes, that the
# .exe's link time stamp is zero, and that no output names the path it was
# built in.
# Usage: scripts/check-reproducible.sh [--keep]
#   --keep  leaves the two clones and their builds in place and names them.
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
[ "${1:-}" = "--keep" ] && keep=1

fail_count=0
fail() {
  echo "check-reproducible: FAILED: $*" >&2
  fail_count=$((fail_count + 1))
}
# Says ok when no check failed since the count was $1.
ok_since() {
  [ "$fail_count" -ne "$1" ] || echo "ok: $2"
}
die() {
  echo "check-reproducible: FAILED: $*" >&2
  exit 1
}

commit=$(git rev-parse --verify HEAD) || die "not in a git checkout with a commit"
commit_time=$(git log -1 --format=%ct "$commit")
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: note: the working tree has changes that are not committed; this checks commit ${commit:0:12} without them"
fi
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

reports=$PWD/build-reproducible
rm -rf "$reports"
mkdir -p "$reports"

tmp=$(mktemp -d /tmp/tallowmerrin-reproducible.XXXXXX)
cleanup() {
  if [ $keep = 1 ]; then
    echo "check-reproducible: the clones and their builds are kept in $tmp"
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The two builds, each as "clone directory|umask|locale|time zone". The second
# one's path is longer and deeper, its umask lets the group write, and its
# time zone is 12 h 45 min east of UTC (a POSIX TZ, so that it holds without
# tzdata). Neither build is given a SOURCE_DATE_EPOCH: each derives it from
# its clone's last commit.
one=$tmp/one/tallowmerrin
two=$tmp/second/build/at/a/longer/path/tallowmerrin-copy
builds=("$one|0022|C|UTC0" "$two|0002|C.UTF-8|XST-12:45")

for build in "${builds[@]}"; do
  IFS='|' read -r dir mask locale zone <<< "$build"
  log=$reports/build-$(basename "$dir").log
  echo "check-reproducible: building commit ${commit:0:12} in $dir (umask $mask, LC_ALL=$locale, TZ=$zone), from $(date -u '+%H:%M:%S') UTC"
  (
    unset SOURCE_DATE_EPOCH
    umask "$mask"
    export LC_ALL=$locale LANG=$locale TZ=$zone
    git clone --quiet --no-checkout --no-hardlinks "$PWD" "$dir"
    cd "$dir"
    git checkout --quiet --detach "$commit"
    make package JOBS="$jobs"
    make package-windows JOBS="$jobs"
    make web JOBS="$jobs"
  ) > "$log" 2>&1 || die "the build in $dir failed; the end of $log:
$(tail -30 "$log")"
done

# The files of a web site, one "SHA-256  path" line each, in a fixed order.
site_manifest() {
  (cd "$1" && find . ! -type d -printf '%P\0' | LC_ALL=C sort -z | xargs -0r sha256sum --)
}

# The one file that matches a pattern in a directory.
the_file() {
  # shellcheck disable=SC2206 # $2 is a pattern, to be expanded
  local matches=("$1"/$2)
  if [ ${#matches[@]} -ne 1 ] || [ ! -f "${matches[0]}" ]; then
    die "not exactly one $2 in $1: ${matches[*]}"
  fi
  echo "${matches[0]}"
}

# Compares one artefact of the two builds; on a difference, diffoscope says
# where.
compare() {
  local name=$1 a=$2 b=$3 sum_a sum_b
  if [ -d "$a" ]; then
    site_manifest "$a" > "$reports/$name-one.sha256"
    site_manifest "$b" > "$reports/$name-two.sha256"
    sum_a=$(sha256sum < "$reports/$name-one.sha256" | cut -d' ' -f1)
    sum_b=$(sha256sum < "$reports/$name-two.sha256" | cut -d' ' -f1)
  else
    sum_a=$(sha256sum < "$a" | cut -d' ' -f1)
    sum_b=$(sha256sum < "$b" | cut -d' ' -f1)
  fi
  printf '  %-5s %s  %s\n' "$name" "$sum_a" "${a#"$tmp"/}"
  printf '  %-5s %s  %s\n' "" "$sum_b" "${b#"$tmp"/}"
  if [ "$sum_a" = "$sum_b" ]; then
    echo "ok: the two builds' $name are the same bytes"
    return
  fi
  fail "the two builds' $name differ"
  scripts/setup.sh diffoscope-minimal > /dev/null
  local report=$reports/diffoscope-$name.txt
  # For the web site, only the files' names and bytes: their times and modes
  # are not what is shipped.
  local only_bytes=()
  [ -d "$a" ] && only_bytes=(--exclude-directory-metadata=yes)
  diffoscope --text "$report" --no-progress "${only_bytes[@]}" "$a" "$b" > /dev/null 2>&1 || true
  echo "--- what differs in the $name (the first 300 lines of $report):"
  head -n 300 "$report"
  echo "---"
}

deb_one=$(the_file "$one/build-package" 'tallowmerrin_*.deb')
deb_two=$(the_file "$two/build-package" 'tallowmerrin_*.deb')
zip_one=$(the_file "$one/build-windows" 'tallowmerrin-*-windows.zip')
zip_two=$(the_file "$two/build-windows" 'tallowmerrin-*-windows.zip')
echo "check-reproducible: the SHA-256 of each artefact, the first build's above the second's:"
compare deb "$deb_one" "$deb_two"
compare zip "$zip_one" "$zip_two"
compare web "$one/build-web" "$two/build-web"

# --- What the bytes hold: the last commit's time, fixed owners and modes ---
scripts/setup.sh dpkg-dev unzip > /dev/null
stamp=$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M:%S')

# The .deb's own members, from their ar headers: name, time, owner, group and
# mode.
ar_members() {
  local file=$1 offset=8 size header
  size=$(stat -c %s "$file")
  while [ "$offset" -lt "$size" ]; do
    header=$(tail -c +$((offset + 1)) "$file" | head -c 60)
    # shellcheck disable=SC2086 # the fields are space-padded numbers and a name
    echo ${header:0:16} ${header:16:12} ${header:28:6} ${header:34:6} ${header:40:8}
    local member_size=${header:48:10}
    member_size=$((10#${member_size// /}))
    offset=$((offset + 60 + member_size + member_size % 2))
  done
}
failed_before=$fail_count
expected_ar="debian-binary $commit_time 0 0 100644
control.tar.gz $commit_time 0 0 100644
data.tar.gz $commit_time 0 0 100644"
[ "$(ar_members "$deb_one")" = "$expected_ar" ] ||
  fail "the .deb's members are not debian-binary, control.tar.gz and data.tar.gz, each of root, mode 644 and the last commit's time ($commit_time):
$(ar_members "$deb_one")"
for part in control data; do
  case $part in
    control) listing=$(dpkg-deb --ctrl-tarfile "$deb_one" | tar -tv --full-time --utc) ;;
    data) listing=$(dpkg-deb --fsys-tarfile "$deb_one" | tar -tv --full-time --utc) ;;
  esac
  odd=$(awk -v stamp="$stamp" '$2 != "root/root" || $4 " " $5 != stamp' <<< "$listing")
  [ -z "$odd" ] || fail "members of the .deb's $part.tar not of root/root at the last commit's time ($stamp UTC):
$odd"
  modes=$(awk '{ print $1 }' <<< "$listing" | LC_ALL=C sort -u | tr '\n' ' ')
  case $part in
    control) [ "$modes" = "-rw-r--r-- " ] || fail "the .deb's control.tar has the modes $modes" ;;
    data) [ "$modes" = "-rw-r--r-- -rwxr-xr-x drwxr-xr-x " ] || fail "the .deb's data.tar has the modes $modes" ;;
  esac
done
ok_since "$failed_before" "the .deb's members are root's, with fixed modes and the last commit's time, $stamp UTC"

failed_before=$fail_count
# A zip member's time has a resolution of two seconds; zip rounds up.
zip_stamp=$(date -u -d "@$((commit_time + commit_time % 2))" '+%Y%m%d.%H%M%S')
zip_listing=$(unzip -Z -T "$zip_one" | awk 'NF == 8 && $3 == "unx" { print $1, $7, $8 }')
expected_zip="-rwxr-xr-x $zip_stamp tallowmerrin.exe
-rw-r--r-- $zip_stamp README.txt
-rw-r--r-- $zip_stamp LICENSE.txt"
[ "$zip_listing" = "$expected_zip" ] || fail "the zip's members are not, in this order:
$expected_zip
but:
$zip_listing"
zip_extra=$(unzip -Z -v "$zip_one" | grep -c 'length of extra field: *[1-9]' || true)
[ "$zip_extra" -eq 0 ] || fail "$zip_extra of the zip's members have extra fields (owners or times of their own)"
ok_since "$failed_before" "the zip's members stand in a fixed order, with fixed modes, no extra fields and the last commit's time"

pe_time=$(TZ=UTC0 x86_64-w64-mingw32-objdump -p "$one/build-windows/tallowmerrin.exe" | sed -n 's/^Time\/Date[[:space:]]*//p')
if [ "$pe_time" = "Thu Jan  1 00:00:00 1970" ]; then
  echo "ok: the .exe's PE header carries no link time"
else
  fail "the .exe's PE header carries the link time $pe_time, not zero"
fi

# --- No build path ------------------------------------------------------
unpacked=$tmp/unpacked
mkdir -p "$unpacked/deb/DEBIAN" "$unpacked/zip"
dpkg-deb -x "$deb_one" "$unpacked/deb"
dpkg-deb -e "$deb_one" "$unpacked/deb/DEBIAN"
unzip -q "$zip_one" -d "$unpacked/zip"
cp -r "$one/build-web" "$unpacked/web"
# Both clones stand under $tmp: no output may name either, nor $tmp itself.
leaks=$(cd "$unpacked" && { grep -r -l -a -F -- "$tmp" . || true; })
if [ -z "$leaks" ]; then
  echo "ok: no file of the package, the zip or the web site names the directory it was built in"
else
  fail "outputs that name the directory they were built in ($tmp): $leaks"
fi

if [ "$fail_count" -ne 0 ]; then
  echo "check-reproducible: $fail_count check(s) failed" >&2
  exit 1
fi
echo "check-reproducible: all passed"
