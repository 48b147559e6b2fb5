#!/usr/bin/env bash
# The web page in Debian's headless Firefox ESR (web/tests/firefox_check.js),
# driven over WebDriver BiDi: the pinned file as shown and as downloaded,
# pause, resume and a seek with the keys, the output's samples the file's,
# ESC, no console error; and, with no sound server, the page saying that no
# sound comes out. Firefox starts no audio clock without a sound server, so
# the check runs a PulseAudio of its own with a null sink, in a folder of its
# own, and ends it afterwards. --measure N instead prints the median time
# from the click to the first sound over N fresh tabs.
# Usage: scripts/check-web-firefox.sh [--measure N]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh emscripten nodejs brotli firefox-esr pulseaudio python3

make --no-print-directory web JOBS="${JOBS:-6}" >/dev/null
pinned=$(scripts/track-sha256.sh)

runtime=$(mktemp -d)
cleanup() {
  if [ -f "$runtime/pid" ]; then kill "$(cat "$runtime/pid")" 2>/dev/null || true; fi
  rm -rf "$runtime"
}
trap cleanup EXIT
export PULSE_RUNTIME_PATH="$runtime" XDG_RUNTIME_DIR="$runtime"
# As root (CI) PulseAudio warns that it is meant for a user; it runs all the same.
pulseaudio --daemonize=yes -n --use-pid-file=yes --exit-idle-time=-1 \
  --load="module-null-sink sink_name=silent" --load="module-native-protocol-unix" 2>/dev/null
for _ in $(seq 50); do [ -S "$runtime/native" ] && break; sleep 0.1; done
if [ ! -S "$runtime/native" ]; then
  echo "error: PulseAudio did not start its socket in $runtime" >&2
  exit 1
fi
export PULSE_SERVER="unix:$runtime/native"

node --experimental-websocket --no-warnings web/tests/firefox_check.js build-web --expect-sha256 "$pinned" "$@"
