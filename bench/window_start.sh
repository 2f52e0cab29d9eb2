#!/usr/bin/env bash
# How long the window takes to appear: from just before the program is started until the X
# server maps its first top-level window (build/bench/window_mapped), on an Xvfb display,
# each run a fresh process, recording ALSA's default device as it does at every start. xev,
# a bare Xlib program that maps one window, is the peer: what any program pays for a
# process and a window on this machine. Runs under the private server of the real-device
# harness, on the route it is given:
#   scripts/real-device-tests.sh --route R <build dir> bench/window_start.sh <build dir> [runs]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
runs=${2:-15}
kolebnik=$build_dir/app/kolebnik
mapped=$build_dir/bench/window_mapped
work=$(mktemp -d /tmp/kolebnik-start.XXXXXX)
source "$(dirname "$0")/window_display.sh"
start_xvfb

# times <name> <command>...: the median, lowest and highest of the runs, in ms
times() {
  local name=$1
  shift
  : >"$work/times"
  for _ in $(seq 1 "$runs"); do
    DISPLAY=$display "$mapped" "$@" >>"$work/times" 2>>"$work/err"
  done
  sort -n "$work/times" | awk -v name="$name" '
    { t[NR] = $1 }
    END { printf "| %-26s | %7.1f | %7.1f | %7.1f |\n", name, t[int((NR + 1) / 2)], t[1], t[NR] }'
}

echo "Route ${KOLEBNIK_SOUND_ROUTE:-?}: ms from start to the window mapped, ${runs} runs each"
echo "| program                    | median  | lowest  | highest |"
echo "|---|---:|---:|---:|"
times "xev" xev
times "compact window" "$kolebnik" -D default
times "full window (tq)" "$kolebnik" tq -D default
