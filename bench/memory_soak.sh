#!/usr/bin/env bash
# The full window's memory over a long run: `kolebnik tq -D tone:1000` (the built-in test tone,
# in real time, drawn offscreen) records for the given time while its resident set (VmRSS) is
# read every 10 s. The window keeps the last five minutes of both channels, so memory rises for
# five minutes and must then stay flat. At the end the script prints the samples, the peak
# (VmHWM) and the growth over the last two minutes, and fails when the peak is above the limit or,
# on a run long enough to have filled the store (at least 400 s), when memory still grew.
#   bench/memory_soak.sh [build dir] [seconds] [limit MiB]       (build, 420 s, 140 MiB)
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${2:-420}
limit_mib=${3:-140}
interval=10
flat_window=120
allowed_growth_kib=2048
kolebnik=$build_dir/app/kolebnik
work=$(mktemp -d /tmp/kolebnik-soak.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

status_kib() {  # a VmXXX line of /proc/<pid>/status, in KiB
  awk -v key="$1:" '$1 == key { print $2 }' "/proc/$pid/status"
}

# Started in the work folder: the player's spool file lands there, not here.
(cd "$work" && exec env QT_QPA_PLATFORM=offscreen "$kolebnik" tq -D tone:1000) 2>"$work/window.log" &
pid=$!

times=()
rss=()
for ((elapsed = 0; elapsed <= seconds; elapsed += interval)); do
  [ "$elapsed" -gt 0 ] && sleep "$interval"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "The window ended after ${elapsed} s:" >&2
    cat "$work/window.log" >&2
    exit 1
  fi
  times+=("$elapsed")
  rss+=("$(status_kib VmRSS)")
done
peak_kib=$(status_kib VmHWM)

echo "kolebnik tq -D tone:1000 (offscreen), VmRSS every ${interval} s:"
printf '| %6s | %8s |\n' "s" "RSS MiB"
printf '|%s|\n' "--------|----------"
for k in "${!times[@]}"; do
  printf '| %6d | %8.1f |\n' "${times[$k]}" "$(echo "${rss[$k]} / 1024" | bc -l)"
done

last=$((${#rss[@]} - 1))
back=$((flat_window / interval))
first_of_window=$((last > back ? last - back : 0))
growth_kib=$((rss[last] - rss[first_of_window]))
printf 'Peak (VmHWM): %.1f MiB (limit %d MiB)\n' "$(echo "$peak_kib / 1024" | bc -l)" "$limit_mib"
printf 'Growth over the last %d s: %+.1f MiB\n' "$(((last - first_of_window) * interval))" \
  "$(echo "$growth_kib / 1024" | bc -l)"

failed=0
if [ "$peak_kib" -gt $((limit_mib * 1024)) ]; then
  echo "FAIL: the peak is above ${limit_mib} MiB" >&2
  failed=1
fi
if [ "$seconds" -ge 400 ] && [ "$growth_kib" -gt "$allowed_growth_kib" ]; then
  echo "FAIL: memory still grows once the five-minute store is full" >&2
  failed=1
fi
exit "$failed"
