#!/usr/bin/env bash
# How many connections each run makes to the sound server: the connect() calls of every thread
# to the server's socket (PulseAudio's native socket, or PipeWire's own socket on the
# pipewire-alsa route), traced with strace, successful ones counted. Those that ALSA's
# configuration makes when it is read (the PulseAudio hook that asks whether a server runs,
# once per process and per device-name listing, arecord's too) are counted apart, from the
# call's stack:
#   kolebnik --measure --count 1    one reading of a 1000 Hz tone played into the sink
#   kolebnik --list-devices
#   the compact window              from its start until 3 s later (it records all the while)
#   arecord                         recording 1 s, the peer
# Runs under the private server of the real-device harness, on the route it is given:
#   scripts/real-device-tests.sh --route R <build dir> bench/server_connections.sh <build dir>
set -euo pipefail
build_dir=$(realpath "${1:-build}")
kolebnik=$build_dir/app/kolebnik
work=$(mktemp -d /tmp/kolebnik-connections.XXXXXX)
source "$(dirname "$0")/window_display.sh"
start_xvfb

source "$(dirname "$0")/tone_into_sink.sh"
start_tone 60

sockets="$XDG_RUNTIME_DIR/pulse/native|$XDG_RUNTIME_DIR/pipewire-0\""

# connections <name> <command>...: the command's successful connects to the server
connections() {
  local name=$1
  shift
  strace -f -qq -k -e trace=connect -o "$work/trace" "$@" >"$work/out" 2>"$work/err" || true
  # A call's stack follows it, one " > frame" a line.
  awk -v sockets="sun_path=\"($sockets)" -v name="$name" '
    function done() { if (ours) { all++; if (hook) config++ } ours = 0 }
    /^[0-9]+ +connect\(/ { done(); ours = $0 ~ sockets && $0 ~ /= 0$/; hook = 0; next }
    /conf_pulse_hook/ { hook = 1 }
    END { done(); printf "| %-34s | %11d | %13d |\n", name, all, config }' "$work/trace"
}

echo "Route ${KOLEBNIK_SOUND_ROUTE:-?}: connections to the sound server per run"
echo "| run                                | connections | of them ALSA's configuration |"
echo "|---|---:|---:|"
connections "arecord, 1 s" arecord -q -D default -f S16_LE -c 2 -r 48000 -d 1 -t raw /dev/null
connections "kolebnik --measure --count 1" "$kolebnik" --measure --count 1 -D default
echo "    (its reading: $(tail -n 1 "$work/out"))"
connections "kolebnik --list-devices" "$kolebnik" --list-devices
# timeout, the traced parent, ends the window as a log-out would.
connections "compact window, first 3 s" env DISPLAY="$display" timeout -s TERM 3 "$kolebnik" -D default
