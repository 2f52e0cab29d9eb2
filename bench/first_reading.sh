#!/usr/bin/env bash
# How long `kolebnik --measure --count 1` takes from its start to its first reading of a
# 1000 Hz tone played into the harness's sink, by each player in turn (one that asks nothing
# of the server's latency, one that asks for 50 ms): the median, lowest and highest wall-clock
# time of some runs of each build given. Runs under the private server of the real-device
# harness, on the route it is given:
#   scripts/real-device-tests.sh --route R <build dir> bench/first_reading.sh [runs] <build dir>...
set -euo pipefail
runs=${1:-8}
shift
work=$(mktemp -d /tmp/kolebnik-first.XXXXXX)
source "$(dirname "$0")/window_display.sh"
source "$(dirname "$0")/tone_into_sink.sh"

# seconds <kolebnik>: the wall-clock time of one run to its first reading
seconds() {
  local start end
  start=$(date +%s.%N)
  "$1" --measure --count 1 -D default >"$work/out" 2>"$work/err"
  end=$(date +%s.%N)
  grep -q . "$work/out" || { echo "no reading: $(cat "$work/err")" >&2; exit 1; }
  echo "$end - $start" | bc
}

echo "Route ${KOLEBNIK_SOUND_ROUTE:-?}: to the first reading, $runs runs each"
echo "| player | build | median s | lowest | highest |"
echo "|---|---|---:|---:|---:|"
for latency in any 50; do
  player=$([ "$latency" = any ] && echo "any" || echo "$latency ms")
  start_tone $((runs * $# * 3 + 30)) "$latency"
  # the builds in turn, so that a change of load falls on each alike
  for _ in $(seq 1 "$runs"); do
    each=0
    for build in "$@"; do
      each=$((each + 1))
      seconds "$(realpath "$build")/app/kolebnik" >>"$work/times.$each.$latency"
    done
  done
  each=0
  for build in "$@"; do
    each=$((each + 1))
    sort -n "$work/times.$each.$latency" |
      awk -v player="$player" -v build="$build" '{ t[NR] = $1 }
        END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
              printf "| %s | %s | %.2f | %.2f | %.2f |\n", player, build, m, t[1], t[NR] }'
  done
  stop_tone
done
