#!/usr/bin/env bash
# The CPU use of the running meter against arecord, all recording the same stream at once from
# ALSA's default device: a 1000 Hz tone played into the harness's sound server. Measured from
# /proc/<pid>/stat (user + system time) over the same interval, after a warm-up:
#   the compact window (`kolebnik -D default`) and the full window (`kolebnik tq -D default`),
#   both drawn on an Xvfb display, and the compact window in fine mode (`--fine`);
#   the console mode (`kolebnik --measure -D default`), and in fine mode;
#   arecord writing 16-bit stereo 48 kHz, the meter's own format, to /dev/null.
# Runs under the private server of the real-device harness:
#   scripts/real-device-tests.sh <build dir> bench/window_cpu.sh <build dir> [seconds]   (20 s)
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${2:-20}
warm_up=3
kolebnik=$build_dir/app/kolebnik
work=$(mktemp -d /tmp/kolebnik-cpu.XXXXXX)
source "$(dirname "$0")/window_display.sh"
start_xvfb

source "$(dirname "$0")/tone_into_sink.sh"
start_tone $((seconds + warm_up + 10))

names=("compact window" "compact --fine" "full window" "console --measure" "console --fine" "arecord")
DISPLAY=$display "$kolebnik" -D default 2>"$work/compact.log" &
pids+=($!)
DISPLAY=$display "$kolebnik" -D default --fine 2>"$work/compact-fine.log" &
pids+=($!)
DISPLAY=$display "$kolebnik" tq -D default 2>"$work/full.log" &
pids+=($!)
"$kolebnik" --measure -D default >"$work/console.out" 2>"$work/console.log" &
pids+=($!)
"$kolebnik" --measure -D default --fine >"$work/console-fine.out" 2>"$work/console-fine.log" &
pids+=($!)
arecord -q -D default -f S16_LE -c 2 -r 48000 -t raw /dev/null 2>"$work/arecord.log" &
pids+=($!)

ticks() {  # user + system clock ticks of a process; the fields after the command's name
  sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

sleep "$warm_up"
before=()
for pid in "${pids[@]}"; do before+=("$(ticks "$pid")"); done
sleep "$seconds"
after=()
for pid in "${pids[@]}"; do after+=("$(ticks "$pid")"); done

hz=$(getconf CLK_TCK)
echo "CPU over ${seconds} s, after ${warm_up} s of warm-up, all six recording ALSA's default device at once:"
printf '| %-18s | %9s | %8s | %9s |\n' process "CPU s" "CPU %" "RSS MiB"
printf '|%s|\n' "--------------------|-----------|----------|-----------"
for k in "${!pids[@]}"; do
  pid=${pids[$k]}
  used=$(echo "(${after[$k]} - ${before[$k]}) / $hz" | bc -l)
  rss=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")
  printf '| %-18s | %9.2f | %7.2f%% | %9s |\n' "${names[$k]}" "$used" "$(echo "$used / $seconds * 100" | bc -l)" "$rss"
done
echo "The console's last reading of the stream: $(tail -n 1 "$work/console.out")"
echo "Its last fine reading: $(tail -n 1 "$work/console-fine.out")"
