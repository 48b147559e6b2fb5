#!/usr/bin/env bash
# The web page in Debian's headless Chromium (web/tests/browser_check.js):
# built by make web, served on 127.0.0.1 by the project's server
# (web/tools/serve.py, the precompressed files), and used with the keyboard
# and the mouse through the DevTools protocol. It loads with no console error
# or warning; Play renders the track and its sound starts before the render
# ends; the SHA-256 shown and the downloadable file's are the pinned one;
# what the audio output is handed, recorded behind the player, is the file's
# samples: while the render streams, for 1, 2, 3 and the default number of
# workers, after a pause and resume, after a seek; the keys and the mouse on
# the bar, mute, Stop, ESC, the end and Play again, eleven plays that leave
# the page as it was; ESC before the module is up and while the first blocks
# play ends in the idle state with no worker left; each state's text at 320,
# 360 and 1280 px, light and dark, with nothing past the edge; a clock that
# does not run; the messages for a browser without WebAssembly or Web Audio,
# or for the page opened as a file. A screenshot while playing goes to
# build-wasm/, or where --screenshot says (make web-screenshot:
# docs/web-player.png).
# Usage: scripts/check-web-browser.sh [--screenshot PATH]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh emscripten nodejs chromium python3

screenshot=build-wasm/web-player.png
if [ "${1:-}" = "--screenshot" ]; then
  screenshot=${2:?"usage: $0 [--screenshot PATH]"}
fi

make --no-print-directory web JOBS="${JOBS:-6}" >/dev/null
pinned=$(scripts/track-sha256.sh)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The program's messages as its sources print them: the banner, the writing
# message's format and the playing message.
{
  grep -o 'fputs("Rendering [^"]*"' app/main.cpp | sed 's/^fputs("//; s/"$//'
  grep -o 'printf("Writing [^"]*"' app/main.cpp | sed 's/^printf("//; s/"$//'
  grep -o 'fputs("Playing[^"]*"' playback/playback.cpp | sed 's/^fputs("//; s/\\n"$//'
} > "$tmp/messages"
if [ "$(wc -l < "$tmp/messages")" -ne 3 ]; then
  echo "error: the program's three messages were not found in app/main.cpp and playback/playback.cpp" >&2
  exit 1
fi

node web/tests/browser_check.js build-web --expect-sha256 "$pinned" --messages "$tmp/messages" \
  --screenshot "$screenshot"
