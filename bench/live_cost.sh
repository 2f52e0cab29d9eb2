#!/usr/bin/env bash
# What recording ALSA's default device costs each program alone on the same
# stream (a 1000 Hz tone played into the harness's sink): arecord, the console
# mode and the compact window (drawn on an Xvfb display), each of the two also in
# fine mode (--fine). After a warm-up, the
# CPU time of all of a program's threads (/proc/<pid>/task/*/schedstat) and
# their context switches (voluntary and not: each is a wake-up) are read over
# the same interval, and each program's CPU is given against arecord's. Two
# players in turn: one that asks nothing of the server's latency (a server may
# then hand recorded sound over in bursts) and one that asks for 50 ms.
# Runs under the private server of the real-device harness, on the route it
# is given:
#   scripts/real-device-tests.sh --route R <build dir> bench/live_cost.sh <build dir> [seconds]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${2:-15}
warm_up=2
kolebnik=$build_dir/app/kolebnik
work=$(mktemp -d /tmp/kolebnik-cost.XXXXXX)
source "$(dirname "$0")/window_display.sh"
start_xvfb

source "$(dirname "$0")/tone_into_sink.sh"

# nanoseconds on a CPU and context switches, summed over the threads alive now
usage() {
  local task ns=0 switches=0 n s
  for task in /proc/"$1"/task/*; do
    n=$(awk '{ print $1 }' "$task/schedstat" 2>/dev/null) || continue
    s=$(awk '/ctxt_switches/ { sum += $2 } END { print sum }' "$task/status" 2>/dev/null) || continue
    ns=$((ns + n))
    switches=$((switches + s))
  done
  echo "$ns $switches"
}

measure() {  # measure <name> <command>...
  local name=$1
  shift
  "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  pids=("$pid")
  sleep "$warm_up"
  read -r ns0 sw0 < <(usage "$pid")
  sleep "$seconds"
  read -r ns1 sw1 < <(usage "$pid")
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null || true
  pids=()
  local ns=$((ns1 - ns0))
  [ -n "$peer_ns" ] || peer_ns=$ns
  awk -v player="$player" -v name="$name" -v ns=$ns -v peer=$peer_ns -v sw=$((sw1 - sw0)) \
    -v t="$seconds" 'BEGIN { printf "| %-9s | %-21s | %6.2f %% | %8.1f | %5.1f× |\n",
      player, name, ns / 1e7 / t, sw / t, (peer > 0 ? ns / peer : 0) }'
}

echo "Route ${KOLEBNIK_SOUND_ROUTE:-?}: each alone for ${seconds} s after ${warm_up} s, a 1000 Hz tone in the sink"
echo "| player    | program               | CPU      | wake-ups/s | CPU against arecord |"
echo "|---|---|---:|---:|---:|"
for latency in any 50; do
  player=$([ $latency = any ] && echo "any" || echo "$latency ms")
  start_tone $((5 * (seconds + warm_up) + 30)) "$latency"
  peer_ns=""
  measure "arecord" arecord -q -D default -f S16_LE -c 2 -r 48000 -t raw /dev/null
  measure "console --measure" "$kolebnik" --measure -D default
  measure "console --fine" "$kolebnik" --measure -D default --fine
  measure "compact window" env DISPLAY="$display" "$kolebnik" -D default
  measure "compact window --fine" env DISPLAY="$display" "$kolebnik" -D default --fine
  stop_tone
done
