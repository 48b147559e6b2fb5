#!/usr/bin/env bash
# Checks the forms the program ships in:
# - the manual page renders without a warning from groff or mandoc;
# - make install DESTDIR=... puts exactly the program and its manual page under
#   the prefix, and make uninstall takes them away again; its build, the
#   program's, is proven (configure stops otherwise);
# - the Debian package holds what it should, depends on the libraries the
#   binary links, passes lintian, installs with apt-get, runs from the PATH and
#   writes the pinned track, has its page found by man, and leaves nothing in
#   /usr once removed. Its build is proven (configure stops otherwise), and
#   the installed program says so (-V) and, forced to each vector level this
#   processor has, runs it without a warning and writes the pinned track. It needs root (or sudo) and is always removed again,
#   also when a check fails;
# - with --windows, the Windows zip holds tallowmerrin.exe and a README.txt
#   with CRLF line ends and the licence, and the .exe from it runs under wine.
# Usage: scripts/check-package.sh [--windows]
set -euo pipefail
cd "$(dirname "$0")/.."

windows=0
[ "${1:-}" = "--windows" ] && windows=1

scripts/setup.sh groff mandoc man-db lintian dpkg-dev
[ $windows = 1 ] && scripts/setup.sh zip unzip wine64

fail() {
  echo "check-package: FAILED: $*" >&2
  exit 1
}

# The pinned track, as sha256sum -c reads it.
pinned_track=$PWD/tests/track.sha256
version=$(sed -n '1s/^tallowmerrin (\([^)]*\)).*/\1/p' packaging/changelog)
[ -n "$version" ] || fail "no version on the first line of packaging/changelog"

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || fail "installing the package needs root or sudo"
  as_root=(sudo)
fi

tmp=$(mktemp -d)
package_installed_here=0
wine_started=0
cleanup() {
  if [ $wine_started = 1 ]; then
    scripts/wine.sh "$tmp/wineprefix" --stop
  fi
  if [ $package_installed_here = 1 ]; then
    echo "check-package: removing the tallowmerrin package again"
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 purge -y -qq tallowmerrin > /dev/null ||
      echo "check-package: could not remove the tallowmerrin package; run: apt-get purge tallowmerrin" >&2
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A home whose ALSA configuration discards the sound: no noise from CI, and
# the same run with or without a sound card.
home=$tmp/home
mkdir -p "$home"
printf 'pcm.!default { type null }\n' > "$home/.asoundrc"

# Runs a program in a new empty directory with ESC on standard input and
# checks that it exits 0 and writes the pinned track there.
check_run() {
  local what=$1 run=$2
  shift 2
  mkdir -p "$run"
  local status=0
  (cd "$run" && printf '\033' | HOME="$home" XDG_CONFIG_HOME="$home" timeout 120 "$@" > stdout 2> stderr) || status=$?
  [ $status -ne 124 ] || fail "$what did not end within 120 s of ESC; its output: $(tr -d '\r' < "$run/stdout")"
  [ $status -eq 0 ] || fail "$what exited with status $status: $(cat "$run/stderr")"
  # Line ends without the CR that a Windows console program writes.
  tr -d '\r' < "$run/stdout" | grep -qx 'Writing tallowmerrin.wav\.\.\. done' || fail "$what: no \"Writing tallowmerrin.wav... done\" line"
  [ -f "$run/tallowmerrin.wav" ] || fail "$what wrote no tallowmerrin.wav"
  (cd "$run" && sha256sum --quiet -c "$pinned_track") > /dev/null 2>&1 ||
    fail "$what wrote a different track: $(sha256sum "$run/tallowmerrin.wav" | cut -d' ' -f1), not the one in tests/track.sha256"
  echo "ok: $what writes the pinned track and exits 0"
}

# The files under a directory, one relative path a line, sorted.
files_under() {
  (cd "$1" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
}

# --- The manual page -------------------------------------------------------
warnings=$(groff -man -ww -z docs/tallowmerrin.1 2>&1)
[ -z "$warnings" ] || fail "groff warns about docs/tallowmerrin.1: $warnings"
warnings=$(mandoc -T lint -W warning docs/tallowmerrin.1 2>&1) || true
[ -z "$warnings" ] || fail "mandoc warns about docs/tallowmerrin.1: $warnings"
echo "ok: the manual page renders without warnings"

# --- make install and make uninstall --------------------------------------
# A build directory of its own, so that the list of installed files in build/
# stays the user's.
install_build=build-install
# The default prefix and the one a distribution uses.
for case in "/usr/local|" "/usr|PREFIX=/usr"; do
  prefix=${case%%|*}
  make_args=${case#*|}
  stage=$tmp/stage${prefix//\//-}
  # shellcheck disable=SC2086 # make_args is one word or none
  make install BUILD=$install_build DESTDIR="$stage" $make_args CMAKE_ARGS=-DTALLOWMERRIN_REQUIRE_PROOFS=ON \
    > "$tmp/install.log" 2>&1 ||
    fail "make install DESTDIR=$stage $make_args: $(tail -5 "$tmp/install.log")"
  expected="${prefix#/}/bin/tallowmerrin
${prefix#/}/share/man/man1/tallowmerrin.1.gz"
  actual=$(files_under "$stage")
  [ "$actual" = "$expected" ] || fail "make install $make_args installed:
$actual
instead of:
$expected"
  cmp -s "$stage$prefix/bin/tallowmerrin" $install_build/tallowmerrin ||
    fail "the installed program is not $install_build/tallowmerrin"
  [ -x "$stage$prefix/bin/tallowmerrin" ] || fail "the installed program is not executable"
  [ "$("$stage$prefix/bin/tallowmerrin" --version | head -1)" = "tallowmerrin $version" ] ||
    fail "the installed program's --version is not the changelog's $version"
  zcat "$stage$prefix/share/man/man1/tallowmerrin.1.gz" | cmp -s - <(sed "s/@TALLOWMERRIN_VERSION@/$version/" docs/tallowmerrin.1) ||
    fail "the installed manual page is not docs/tallowmerrin.1 with the version $version"
  [ "$(stat -c %a "$stage$prefix/bin/tallowmerrin" "$stage$prefix/share/man/man1/tallowmerrin.1.gz" | tr '\n' ' ')" = "755 644 " ] ||
    fail "the installed files' modes are not 755 and 644"
  check_run "the program installed in $prefix/bin" "$tmp/run-install${prefix//\//-}" "$stage$prefix/bin/tallowmerrin"
  make uninstall BUILD=$install_build > "$tmp/uninstall.log" 2>&1 || fail "make uninstall: $(cat "$tmp/uninstall.log")"
  left=$(files_under "$stage")
  [ -z "$left" ] || fail "make uninstall left: $left"
  echo "ok: make install${make_args:+ $make_args} puts exactly the program and its manual page in $prefix; make uninstall removes them"
done

# --- The Debian package -----------------------------------------------------
make package CMAKE_ARGS=-DTALLOWMERRIN_REQUIRE_PROOFS=ON > "$tmp/package.log" 2>&1 ||
  fail "make package: $(tail -20 "$tmp/package.log")"
debs=(build-package/tallowmerrin_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "make package left ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}

contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$' | LC_ALL=C sort)
expected="usr/bin/tallowmerrin
usr/share/doc/tallowmerrin/changelog.gz
usr/share/doc/tallowmerrin/copyright
usr/share/man/man1/tallowmerrin.1.gz"
[ "$contents" = "$expected" ] || fail "the package holds:
$contents
instead of:
$expected"
depends=$(dpkg-deb -f "$deb" Depends)
depended_on=$(sed 's/ ([^)]*)//g; s/, */\n/g' <<< "$depends")
for library in libasound2 libc6 libstdc++6; do
  grep -Fqx "$library" <<< "$depended_on" || fail "the package does not depend on $library: $depends"
done
# Read whole before it is searched: grep -q ending early would break tar's pipe.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/tallowmerrin/copyright)
grep -q '^License: Expat' <<< "$copyright" || fail "the package's copyright file does not carry the licence"
echo "ok: $deb holds the program, its page, copyright and changelog; Depends: $depends"

lintian_status=0
lintian --fail-on error,warning --display-info "$deb" > "$tmp/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges is not recommended' "$tmp/lintian.log" || true
[ $lintian_status -eq 0 ] || fail "lintian reports errors or warnings on $deb"
echo "ok: lintian reports no errors or warnings"

# Installing it, from here on, puts the program in /usr/bin of this machine.
if dpkg-query -W -f='${Status}' tallowmerrin 2>/dev/null | grep -q 'ok installed'; then
  fail "a tallowmerrin package is installed on this machine already; this check installs and removes its own, so remove that one first"
fi
[ ! -e /usr/bin/tallowmerrin ] || fail "/usr/bin/tallowmerrin exists and belongs to no package; move it away first"
if grep -qs '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  fail "dpkg is set to leave out manual pages ($(grep -ls '^path-exclude[= ]*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*))"
fi
# apt's download user must be able to read the file.
mkdir -p "$tmp/deb"
chmod 755 "$tmp" "$tmp/deb"
cp "$deb" "$tmp/deb/"
package_installed_here=1
(cd "$tmp/deb" && DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq ./tallowmerrin_*.deb) \
  > "$tmp/apt.log" 2>&1 || fail "apt-get install ./$(basename "$deb"): $(tail -20 "$tmp/apt.log")"
echo "ok: apt-get install ./$(basename "$deb")"

found=$(command -v tallowmerrin) || fail "tallowmerrin is not on the PATH after the install"
[ "$found" = /usr/bin/tallowmerrin ] || fail "tallowmerrin on the PATH is $found, not the package's /usr/bin/tallowmerrin"
check_run "tallowmerrin from the PATH" "$tmp/run-package" tallowmerrin
# Every vector level this processor has (read from /proc/cpuinfo, not from
# the program) is proven and runs as asked, with no warning.
levels="generic sse2"
cpu_flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
has() { for f in "$@"; do [[ $cpu_flags == *" $f "* ]] || return 1; done; }
has avx2 fma && levels+=" avx2"
has avx512f avx512dq avx512bw avx512vl && levels+=" avx512"
report=$(tallowmerrin -V) || fail "tallowmerrin -V failed"
grep -qx 'scalar float functions: proven' <<< "$report" || fail "the package's scalar float functions are not proven: $report"
for level in generic sse2 avx2 avx512; do
  grep -Eq "^$level +yes +yes " <<< "$report" || fail "the package's $level level is not built and proven: $report"
done
for level in $levels; do
  run=$tmp/run-level-$level
  check_run "tallowmerrin with TALLOWMERRIN_SIMD=$level" "$run" env TALLOWMERRIN_SIMD=$level tallowmerrin
  [ ! -s "$run/stderr" ] || fail "TALLOWMERRIN_SIMD=$level tallowmerrin warned: $(cat "$run/stderr")"
done
echo "ok: the package's code is proven at every level; each of $levels runs when asked, without a warning"

page=$(man -w tallowmerrin) || fail "man -w tallowmerrin finds no page"
[ "$page" = /usr/share/man/man1/tallowmerrin.1.gz ] || fail "man -w tallowmerrin finds $page, not the package's page"
warnings=$(MANWIDTH=80 man --warnings tallowmerrin 2>&1 > /dev/null)
[ -z "$warnings" ] || fail "man tallowmerrin warns: $warnings"
echo "ok: man -w tallowmerrin finds $page"

package_paths=$(dpkg -L tallowmerrin)
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 remove -y -qq tallowmerrin \
  > "$tmp/apt.log" 2>&1 || fail "apt-get remove tallowmerrin: $(tail -20 "$tmp/apt.log")"
if dpkg-query -W -f='${Status}' tallowmerrin 2>/dev/null | grep -q 'ok installed'; then
  fail "tallowmerrin is still installed after apt-get remove"
fi
package_installed_here=0
# The package's own paths, and anything by its name outside /usr/local (where a
# source install of a user's own would live).
while IFS= read -r path; do
  case $path in
    /usr/share/doc/tallowmerrin* | /usr/bin/tallowmerrin | /usr/share/man/man1/tallowmerrin*)
      [ ! -e "$path" ] || fail "$path is left after apt-get remove" ;;
  esac
done <<< "$package_paths"
left=$(find /usr -path /usr/local -prune -o -name '*tallowmerrin*' -print)
[ -z "$left" ] || fail "left in /usr after apt-get remove: $left"
echo "ok: apt-get remove tallowmerrin leaves nothing of it in /usr"

# --- The Windows zip ------------------------------------------------------
if [ $windows = 1 ]; then
  make package-windows > "$tmp/windows.log" 2>&1 || fail "make package-windows: $(tail -20 "$tmp/windows.log")"
  zips=(build-windows/tallowmerrin-*-windows.zip)
  [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "make package-windows left ${#zips[@]} zips: ${zips[*]}"
  zip_file=${zips[0]}
  entries=$(unzip -Z1 "$zip_file" | LC_ALL=C sort)
  [ "$entries" = "LICENSE.txt
README.txt
tallowmerrin.exe" ] || fail "$zip_file holds: $entries"
  unpacked=$tmp/zip
  mkdir -p "$unpacked"
  unzip -q "$zip_file" -d "$unpacked"
  readme=$unpacked/README.txt
  # Every line ends in CR LF, and the text says how to run the program and
  # what ESC does.
  [ -s "$readme" ] || fail "README.txt is empty"
  [ "$(tail -c 2 "$readme" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "README.txt does not end with CR LF"
  bare=$(grep -c $'[^\r]$\|^$' "$readme" || true)
  [ "$bare" -eq 0 ] || fail "README.txt has $bare lines without CR LF"
  grep -q 'tallowmerrin\.exe' "$readme" && grep -q 'ESC' "$readme" || fail "README.txt does not say how to run it and what ESC does"
  cmp -s "$unpacked/tallowmerrin.exe" build-windows/tallowmerrin.exe || fail "the zip's tallowmerrin.exe is not build-windows/tallowmerrin.exe"
  tr -d '\r' < "$unpacked/LICENSE.txt" | cmp -s - LICENSE || fail "the zip's LICENSE.txt is not LICENSE"
  echo "ok: $zip_file holds tallowmerrin.exe, the licence and a README.txt with CR LF line ends"

  # A private wine prefix, made before the run; the server goes when the
  # check ends.
  wine_started=1
  scripts/wine.sh "$tmp/wineprefix" --start 3 || fail "could not make a wine prefix"
  check_run "the zip's tallowmerrin.exe under wine" "$tmp/run-wine" "$PWD/scripts/wine.sh" "$tmp/wineprefix" "$unpacked/tallowmerrin.exe"
fi

echo "check-package: all passed"
