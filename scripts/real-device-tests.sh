#!/usr/bin/env bash
# Runs the tests labelled real-device against ALSA's default device on a
# private sound server with a null sink (kolebnik_sink; its monitor is the
# default source, so what is played into the sink is what "default" records).
# Each route a desktop uses is tried in turn, every one on a fresh server:
#   pulseaudio      the PulseAudio ALSA plugin to a PulseAudio server
#   pipewire-pulse  the PulseAudio ALSA plugin to PipeWire's pulse server
#   pipewire-alsa   PipeWire's own ALSA plugin to PipeWire
# The server lives in its own runtime folder and is stopped whatever happens;
# a server that does not start, or an ALSA "default" that does not reach it by
# the route asked for, fails the run. The tests see the route in
# KOLEBNIK_SOUND_ROUTE.
#   scripts/real-device-tests.sh <build dir>                  the tests, on every route
#   scripts/real-device-tests.sh --route R <build dir>        the tests, on route R
#   scripts/real-device-tests.sh [--route R] <build dir> <command>...
#                                                             a command under the server
#                                                             (route pulseaudio unless given)
# The tests find this script in KOLEBNIK_SOUND_HARNESS and call it to kill the
# route's server as a crash would, and to start it again as a restart does:
#   "$KOLEBNIK_SOUND_HARNESS" --server stop | start
set -euo pipefail
routes=(pulseaudio pipewire-pulse pipewire-alsa)
# PipeWire's ALSA plugin conflicts with PulseAudio's packages, so it is not
# installed but unpacked here, in the version of the PipeWire that runs.
plugin_cache=${KOLEBNIK_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kolebnik}/pipewire-alsa

fail_with_logs() {  # fail_with_logs <message>
  echo "$1" >&2
  tail -n 20 "$runtime"/*.log >&2 2>/dev/null || true
  exit 1
}

# The sound servers' pids, one a line, in the order started; a restart
# started from a test adds its own.
server_pids() { cat "$runtime/server.pids" 2>/dev/null || true; }
started() {  # started <pid>: a server process, ended by stop_server or at the exit
  echo "$1" >>"$runtime/server.pids"
  disown "$1" 2>/dev/null || true  # its kill is no news to report
}

gone() {  # gone <pid>: ended (a zombie waiting for its parent counts)
  ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

wait_until_gone() {  # wait_until_gone <pid>...: at most 5 s each
  local pid
  for pid in "$@"; do
    for _ in $(seq 1 100); do
      gone "$pid" && break
      sleep 0.05
    done
  done
}

# Every process of the route's server is killed at once, as a crash would; the
# session bus stays, as it does on a desktop.
stop_server() {
  local pid
  for pid in $(server_pids | tac); do
    kill -KILL "$pid" 2>/dev/null || true
  done
  wait_until_gone $(server_pids)
  : >"$runtime/server.pids"
}

start_server() {
  case $route in
    pulseaudio) start_pulseaudio ;;
    pipewire-pulse | pipewire-alsa) start_pipewire ;;
  esac
}

wait_for_server() {  # wait_for_server <name>
  for _ in $(seq 1 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail_with_logs "The $1 server did not start:"
}

start_pulseaudio() {
  cat > "$runtime/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$runtime/pulse/native
load-module module-null-sink sink_name=kolebnik_sink norewinds=1 sink_properties=device.description=Kolebnik_Null
set-default-sink kolebnik_sink
set-default-source kolebnik_sink.monitor
PA
  # A socket a killed server left behind would be taken for a live one.
  rm -f "$PULSE_RUNTIME_PATH/native"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit=no \
    --use-pid-file=no --system=false -F "$runtime/server.pa" \
    </dev/null >>"$runtime/server.log" 2>&1 &
  started $!
  wait_for_server PulseAudio
}

start_bus() {
  local bus
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1) ||
    fail_with_logs "A private D-Bus session bus did not start."
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  bus_pid=${bus##*$'\n'}
}

start_pipewire() {
  # The session manager leaves the machine's own cards, cameras and
  # Bluetooth alone: the null sink below is the only device.
  mkdir -p "$XDG_CONFIG_HOME/wireplumber/main.lua.d" "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
  cat > "$XDG_CONFIG_HOME/wireplumber/main.lua.d/51-kolebnik-private.lua" <<'LUA'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
LUA
  echo "bluez_monitor.enabled = false" \
    > "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/51-kolebnik-private.lua"

  # Sockets a killed server left behind would be taken for live ones.
  rm -f "$runtime/pipewire-0" "$runtime/pipewire-0-manager" "$PULSE_RUNTIME_PATH/native"
  pipewire </dev/null >>"$runtime/pipewire.log" 2>&1 &
  started $!
  for _ in $(seq 1 100); do
    [ -S "$runtime/pipewire-0" ] && break
    sleep 0.1
  done
  wireplumber </dev/null >>"$runtime/wireplumber.log" 2>&1 &
  started $!
  pipewire-pulse </dev/null >>"$runtime/pipewire-pulse.log" 2>&1 &
  started $!
  wait_for_server PipeWire
  pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=kolebnik_sink
    node.description=Kolebnik_Null media.class=Audio/Sink object.linger=1
    audio.position=[FL FR] audio.rate=48000 }' >"$runtime/pw-cli.log" 2>&1 ||
    fail_with_logs "PipeWire made no null sink:"
  for _ in $(seq 1 100); do
    pactl list short sinks | grep -q kolebnik_sink && break
    sleep 0.1
  done
  pactl set-default-sink kolebnik_sink && pactl set-default-source kolebnik_sink.monitor ||
    fail_with_logs "PipeWire's null sink did not appear:"
}

# ALSA's default device is the PulseAudio plugin whether or not the system's
# configuration would pick it (its hook does only while a server answers when
# the configuration is first read).
route_alsa_to_pulse() {
  cat > "$HOME/.asoundrc" <<'ASOUND'
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND
}

unpacked_pipewire_plugin() {  # prints the folder the plugin's package is unpacked in
  local version
  version=$(dpkg-query -W -f='${Version}' pipewire 2>/dev/null) ||
    fail_with_logs "PipeWire is not installed."
  local folder=$plugin_cache/$version
  if [ ! -d "$folder/usr" ]; then
    mkdir -p "$plugin_cache"
    if ! ls "$plugin_cache"/pipewire-alsa_"${version//:/%3a}"_*.deb >/dev/null 2>&1; then
      (cd "$plugin_cache" && apt-get download -q "pipewire-alsa=$version") >&2 ||
        fail_with_logs "Cannot fetch pipewire-alsa $version with apt-get download."
    fi
    rm -rf "$folder.partial"
    dpkg -x "$plugin_cache"/pipewire-alsa_"${version//:/%3a}"_*.deb "$folder.partial"
    mv "$folder.partial" "$folder"
  fi
  echo "$folder"
}

# The system's alsa.conf, reading its drop-in files from a private folder that
# holds the system's own but PulseAudio's default (devices such as "pulse"
# stay, as on a desktop with both) and PipeWire's two files, with the
# plugin's libraries spelled out.
route_alsa_to_pipewire() {
  local plugin libs file conf_d=$runtime/alsa/conf.d
  plugin=$(unpacked_pipewire_plugin)
  libs=$(dirname "$(find "$plugin/usr/lib" -name libasound_module_pcm_pipewire.so | head -n 1)")
  mkdir -p "$conf_d"
  for file in /etc/alsa/conf.d/*.conf; do
    case $(basename "$file") in
      99-pulse*) ;;
      *) ln -s "$file" "$conf_d/" ;;
    esac
  done
  sed -e "s|\"/etc/alsa/conf.d\"|\"$conf_d\"|" \
    -e 's|"/var/lib/alsa/conf.d"||; s|"/usr/etc/alsa/conf.d"||' \
    /usr/share/alsa/alsa.conf > "$runtime/alsa/alsa.conf"
  {
    echo "pcm_type.pipewire { lib \"$libs/libasound_module_pcm_pipewire.so\" }"
    echo "ctl_type.pipewire { lib \"$libs/libasound_module_ctl_pipewire.so\" }"
    cat "$plugin/usr/share/alsa/alsa.conf.d/50-pipewire.conf"
  } > "$conf_d/50-pipewire.conf"
  cp "$plugin/usr/share/alsa/alsa.conf.d/99-pipewire-default.conf" "$conf_d/"
  export ALSA_CONFIG_PATH=$runtime/alsa/alsa.conf
}

if [ "${1:-}" = "--server" ]; then
  # From a test, under the environment of the running harness.
  runtime=${XDG_RUNTIME_DIR:?"--server is for the tests the harness runs"}
  route=${KOLEBNIK_SOUND_ROUTE:?"--server is for the tests the harness runs"}
  case ${2:-} in
    stop) stop_server ;;
    start) start_server ;;
    *) echo "Usage: $0 --server stop|start" >&2; exit 2 ;;
  esac
  exit 0
fi

route=""
if [ "${1:-}" = "--route" ]; then
  route=${2:?"--route needs one of: ${routes[*]}"}
  shift 2
fi
build_dir=$(realpath "${1:-build}")
shift || true

if [ $# -eq 0 ] && ! ctest --test-dir "$build_dir" -N -L real-device | grep -q 'Total Tests: [1-9]'; then
  echo "No real-device tests built."
  exit 0
fi

if [ -z "$route" ] && [ $# -eq 0 ]; then
  failed=()
  for each in "${routes[@]}"; do
    echo "== real-device tests on $each =="
    "$0" --route "$each" "$build_dir" || failed+=("$each")
  done
  [ ${#failed[@]} -eq 0 ] || { echo "Real-device tests failed on: ${failed[*]}" >&2; exit 1; }
  exit 0
fi
route=${route:-pulseaudio}
case " ${routes[*]} " in
  *" $route "*) ;;
  *) echo "Unknown route '$route'; the routes are: ${routes[*]}" >&2; exit 2 ;;
esac
export KOLEBNIK_SOUND_ROUTE=$route

runtime=$(mktemp -d /tmp/kolebnik-sound.XXXXXX)
export XDG_RUNTIME_DIR=$runtime
export PULSE_RUNTIME_PATH=$runtime/pulse
export PULSE_STATE_PATH=$runtime/state
export HOME=$runtime            # keeps the servers' cookies and state, and ALSA's user file, private
export XDG_CONFIG_HOME=$runtime/config
export XDG_STATE_HOME=$runtime/state
export PULSE_SERVER=unix:$runtime/pulse/native
# No client may start a server of its own (libpulse would, once ours is gone).
export PULSE_CLIENTCONFIG=$runtime/client.conf
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME"
echo "autospawn = no" > "$PULSE_CLIENTCONFIG"

export KOLEBNIK_SOUND_HARNESS
KOLEBNIK_SOUND_HARNESS=$(realpath "$0")

bus_pid=""
probe=""
cleanup() {
  [ -n "$probe" ] && kill "$probe" 2>/dev/null
  local pid
  for pid in $(server_pids | tac); do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  wait_until_gone $(server_pids)
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT

case $route in
  pulseaudio) start_pulseaudio; route_alsa_to_pulse; client="ALSA plug-in" ;;
  pipewire-pulse) start_bus; start_pipewire; route_alsa_to_pulse; client="ALSA plug-in" ;;
  pipewire-alsa) start_bus; start_pipewire; route_alsa_to_pipewire; client="PipeWire ALSA" ;;
esac

# A recording from ALSA's "default" must show up as a stream of our server,
# made by the plugin of the route.
arecord -q -D default -f S16_LE -c 2 -r 48000 -d 5 /dev/null 2>"$runtime/probe.log" &
probe=$!
routed=0
for _ in $(seq 1 50); do
  if pactl list source-outputs | grep -q "application.name = \"$client"; then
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
  fail_with_logs "ALSA's default device does not reach the private server by the $route route
(is the PulseAudio ALSA plugin, libasound2-plugins, installed?):"
fi

if [ $# -gt 0 ]; then
  "$@"
else
  # Real devices are shared: these tests run one at a time.
  ctest --test-dir "$build_dir" -L real-device --output-on-failure
fi
