#!/usr/bin/env bash
# Runs Windows programs under Debian's wine64 in a private prefix: the one
# place that knows how wine is set up for this project. A new prefix is made
# on first use, once, however many programs start in it at the same time. No
# .NET or HTML engine is set up (mscoree and mshtml off), so that making one
# asks for no download; wine's own messages are off.
#
# Usage:
#   scripts/wine.sh PREFIX PROGRAM [ARG...]  run PROGRAM (an .exe, or a wine
#                                            program such as wineboot) there
#   scripts/wine.sh PREFIX --start SECONDS   make the prefix and start its
#                                            server, kept up SECONDS after its
#                                            last program ends
#   scripts/wine.sh PREFIX --stop            end the server and whatever runs
#                                            in the prefix
# WINEDLLOVERRIDES from the caller is added to mscoree and mshtml.
set -euo pipefail

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

if [ $# -lt 2 ]; then
  echo "usage: scripts/wine.sh PREFIX PROGRAM [ARG...] | PREFIX --start SECONDS | PREFIX --stop" >&2
  exit 2
fi
prefix=$1
shift
case $prefix in
  /*) ;;
  *) prefix=$PWD/$prefix ;;
esac
export WINEPREFIX=$prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# The marker is written once wineboot has finished: the registry files
# themselves appear only when the server saves them.
make_prefix() {
  [ -e "$prefix.ready" ] && return 0
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    # A first boot has been seen to fail at once, once in many, with
    # "could not load kernel32.dll" and a half-made prefix; a second try
    # starts again from nothing.
    for attempt in 1 2; do
      [ -e "$prefix.ready" ] && break
      mkdir -p "$prefix"
      # Nothing wine starts keeps the caller's pipes open.
      if timeout 300 "$wine" wineboot --init </dev/null >"$prefix.log" 2>&1; then
        touch "$prefix.ready"
      elif [ $attempt = 1 ]; then
        "$wineserver" -k 2>/dev/null || true
        rm -rf "$prefix"
      else
        echo "error: could not make a wine prefix in $prefix: $(tail -5 "$prefix.log")" >&2
        exit 1
      fi
    done
  ) 9>"$prefix.lock"
}

case $1 in
  --stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  --start)
    seconds=${2:?scripts/wine.sh: --start needs the seconds the server stays up}
    mkdir -p "$prefix"
    "$wineserver" "-p$seconds" </dev/null >/dev/null 2>&1
    make_prefix
    ;;
  *)
    make_prefix
    exec "$wine" "$@"
    ;;
esac
