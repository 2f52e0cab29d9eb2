#!/usr/bin/env bash
# Runs the tests labelled real-device against ALSA's default device, routed by
# the PulseAudio ALSA plugin to a private PulseAudio server with a null sink.
# The server lives in its own runtime folder and is stopped whatever happens.
#   scripts/real-device-tests.sh <build dir>
set -euo pipefail
build_dir=$(realpath "${1:-build}")

if ! ctest --test-dir "$build_dir" -N -L real-device | grep -q 'Total Tests: [1-9]'; then
  echo "No real-device tests built."
  exit 0
fi

runtime=$(mktemp -d /tmp/kolebnik-pulse.XXXXXX)
export XDG_RUNTIME_DIR=$runtime
export PULSE_RUNTIME_PATH=$runtime/pulse
export PULSE_STATE_PATH=$runtime/state
export PULSE_CONFIG_PATH=$runtime/config
export HOME=$runtime            # keeps the server's cookie and state out of the real home
export PULSE_SERVER=unix:$runtime/pulse/native
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$PULSE_CONFIG_PATH"

cat > "$runtime/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native
load-module module-null-sink sink_name=kolebnik_sink sink_properties=device.description=Kolebnik_Null
set-default-sink kolebnik_sink
set-default-source kolebnik_sink.monitor
PA

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  --use-pid-file=no --system=false -F "$runtime/server.pa" \
  >"$runtime/server.log" 2>&1 &
server=$!
cleanup() {
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  if ! kill -0 "$server" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "The PulseAudio server did not start:" >&2
  cat "$runtime/server.log" >&2
  exit 1
fi

# Real devices are shared: these tests run one at a time.
ctest --test-dir "$build_dir" -L real-device --output-on-failure
