#!/usr/bin/env bash
# Runs the tests labelled real-device against ALSA's default device, routed by
# the PulseAudio ALSA plugin to a private PulseAudio server with a null sink
# (kolebnik_sink; its monitor is the default source, so what is played into
# the sink is what "default" records). The server lives in its own runtime
# folder and is stopped whatever happens; a server that does not start, or an
# ALSA "default" that does not reach it, fails the run.
#   scripts/real-device-tests.sh <build dir>              the tests
#   scripts/real-device-tests.sh <build dir> <command>... any command under the server
set -euo pipefail
build_dir=$(realpath "${1:-build}")
shift || true

if [ $# -eq 0 ] && ! ctest --test-dir "$build_dir" -N -L real-device | grep -q 'Total Tests: [1-9]'; then
  echo "No real-device tests built."
  exit 0
fi

runtime=$(mktemp -d /tmp/kolebnik-pulse.XXXXXX)
export XDG_RUNTIME_DIR=$runtime
export PULSE_RUNTIME_PATH=$runtime/pulse
export PULSE_STATE_PATH=$runtime/state
export HOME=$runtime            # keeps the server's cookie and state, and ALSA's user file, private
export PULSE_SERVER=unix:$runtime/pulse/native
# No client may start a server of its own (libpulse would, once ours is gone).
export PULSE_CLIENTCONFIG=$runtime/client.conf
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
echo "autospawn = no" > "$PULSE_CLIENTCONFIG"

# ALSA's default device is the PulseAudio plugin whether or not the system's
# configuration would pick it (its hook does only while a server answers when
# the configuration is first read).
cat > "$HOME/.asoundrc" <<'ASOUND'
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND

cat > "$runtime/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native
load-module module-null-sink sink_name=kolebnik_sink norewinds=1 sink_properties=device.description=Kolebnik_Null
set-default-sink kolebnik_sink
set-default-source kolebnik_sink.monitor
PA

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
  --use-pid-file=no --system=false -F "$runtime/server.pa" \
  >"$runtime/server.log" 2>&1 &
server=$!
probe=""
cleanup() {
  [ -n "$probe" ] && kill "$probe" 2>/dev/null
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

# A recording from ALSA's "default" must show up as a stream of our server.
arecord -q -D default -f S16_LE -c 2 -r 48000 -d 5 /dev/null 2>"$runtime/probe.log" &
probe=$!
routed=0
for _ in $(seq 1 50); do
  if pactl list short source-outputs | grep -q .; then
    routed=1
    break
  fi
  kill -0 "$probe" 2>/dev/null || break
  sleep 0.1
done
kill "$probe" 2>/dev/null || true
wait "$probe" 2>/dev/null || true
probe=""
if [ $routed -eq 0 ]; then
  echo "ALSA's default device does not reach the private PulseAudio server" \
    "(is the PulseAudio ALSA plugin, libasound2-plugins, installed?):" >&2
  cat "$runtime/probe.log" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  "$@"
else
  # Real devices are shared: these tests run one at a time.
  ctest --test-dir "$build_dir" -L real-device --output-on-failure
fi
