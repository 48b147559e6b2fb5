#!/usr/bin/env bash
# The program against a real PipeWire with a null sink: exact samples at the
# sink, ESC to silence, a frozen server, a killed server, no server, and the
# end of a stream. Everything it starts is private to the run (HOME,
# XDG_RUNTIME_DIR, XDG_CONFIG_HOME, a session bus) and stopped by its PID.
# Each test gets a fresh server. Usage: scripts/check-sound-server.sh [TEST...]
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)

# pipewire-alsa installs a file that makes PipeWire every program's ALSA
# default. When this script installs the package, it removes that file again,
# so that the machine's other tests keep their own defaults.
alsa_default_conf=/etc/alsa/conf.d/99-pipewire-default.conf
had_pipewire_alsa=yes
dpkg-query -W -f='${Status}' pipewire-alsa 2>/dev/null | grep -q 'install ok installed' || had_pipewire_alsa=no
scripts/setup.sh libgtest-dev libmpfr-dev pipewire pipewire-alsa wireplumber libpipewire-0.3-dev dbus-daemon
if [ "$had_pipewire_alsa" = no ] && [ -e "$alsa_default_conf" ]; then
  if [ "$(id -u)" -eq 0 ]; then rm -f "$alsa_default_conf"; else sudo rm -f "$alsa_default_conf"; fi
fi

build=build-sound-server
cmake --preset sound-server >/dev/null
cmake --build --preset sound-server -j "$(nproc)" >/dev/null
tests="$build/tests/sound_server/sound_server_tests"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tallowmerrin-sound-server-XXXXXX")
pids=()
stop_pids() {
  local pid
  for pid in "${pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true  # a frozen server cannot act on TERM
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
bus_pid=
cleanup() {
  stop_pids
  [ -n "$bus_pid" ] && kill -TERM "$bus_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The private environment.
unset PIPEWIRE_REMOTE PIPEWIRE_RUNTIME_DIR PIPEWIRE_QUANTUM PIPEWIRE_LATENCY PULSE_SERVER PULSE_RUNTIME_PATH ALSA_CONFIG_PATH
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_CONFIG_HOME="$tmp/config"
export XDG_STATE_HOME="$tmp/state" XDG_DATA_HOME="$tmp/data" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/alsa" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pipewire }\nctl.!default { type pipewire }\n' | tee "$HOME/.asoundrc" > "$XDG_CONFIG_HOME/alsa/asoundrc"
export TALLOWMERRIN_SINK=tallowmerrin-test-sink
cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/50-tallowmerrin-test.conf" <<CONF
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = "$TALLOWMERRIN_SINK"
          media.class = "Audio/Sink"
          audio.position = [ FL FR ]
          audio.rate = 44100
          object.linger = true
      }
    }
]
CONF

# Real-time scheduling for the server and its clients' data threads, as RTKit
# grants it on a desktop; without it a loaded machine makes the graph miss
# cycles. Raising the limits needs root; otherwise the current ones stay.
ulimit -r 95 2>/dev/null || true
ulimit -e 40 2>/dev/null || true

export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
bus_pid=$(dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --fork --print-pid)

start_server() {
  pipewire >"$tmp/pipewire.log" 2>&1 &
  pids+=($!)
  TALLOWMERRIN_SERVER_PID=$!
  export TALLOWMERRIN_SERVER_PID
  # Ready once the session manager has made the null sink the default. The
  # session manager exits when the server does not take its connection yet,
  # so it is started once the server's socket is there, and again if it exits.
  local session=
  for _ in $(seq 100); do
    if wpctl inspect @DEFAULT_AUDIO_SINK@ 2>/dev/null | grep -q "node.name = \"$TALLOWMERRIN_SINK\""; then
      return 0
    fi
    if [ -e "$XDG_RUNTIME_DIR/pipewire-0" ] && { [ -z "$session" ] || ! kill -0 "$session" 2>/dev/null; }; then
      wireplumber >>"$tmp/wireplumber.log" 2>&1 &
      session=$!
      pids+=("$session")
    fi
    sleep 0.1
  done
  echo "error: PipeWire did not come up; its log:" >&2
  cat "$tmp/pipewire.log" "$tmp/wireplumber.log" >&2
  return 1
}

names=("$@")
[ ${#names[@]} -eq 0 ] && mapfile -t names < <("$tests" --gtest_list_tests | sed -n 's/^  //p')
failed=0
for name in "${names[@]}"; do
  if [[ "$name" == NoServer* ]]; then
    unset TALLOWMERRIN_SERVER_PID
  else
    start_server
  fi
  timeout --kill-after=10 300 "$tests" --gtest_filter="SoundServer.$name" --gtest_brief=1 || failed=1
  stop_pids
done
echo "check-sound-server: $(( $(date +%s) - started )) s"
exit "$failed"
