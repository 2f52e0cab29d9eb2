#!/usr/bin/env bash
# The CPU time (user + system) of recording from ALSA's default device,
# 16-bit stereo 48 kHz: through the sound front and the ALSA driver
# (bench_record_cli) against arecord, both at once from the same stream, a
# 1000 Hz tone played into the sound server's sink. Runs under the private
# server of the real-device harness:
#   scripts/real-device-tests.sh <build dir> bench/record_vs_arecord.sh <build dir> [seconds]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${2:-10}
work=$(mktemp -d /tmp/kolebnik-bench.XXXXXX)
tone=""
cleanup() {
  [ -n "$tone" ] && kill -- "-$tone" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/tone_into_sink.sh"
start_tone $((seconds + 5))

/usr/bin/time -f "%U %S" -o "$work/driver.time" "$build_dir/bench/bench_record_cli" "$seconds" >"$work/driver.out" &
driver=$!
/usr/bin/time -f "%U %S" -o "$work/arecord.time" \
  arecord -q -D default -f S16_LE -c 2 -r 48000 -d "$seconds" "$work/arecord.wav" &
arecord=$!
status=0
wait "$driver" || status=$?
wait "$arecord" || status=$?

report() {  # report <name> <time file>
  awk -v name="$1" '{ printf "%-22s user %6.3f s  sys %6.3f s  total %6.3f s\n", name, $1, $2, $1 + $2 }' "$2"
}
echo "Recording ${seconds} s of 16-bit stereo 48 kHz from ALSA's default device, both at once:"
report "ALSA driver (front)" "$work/driver.time"
report "arecord" "$work/arecord.time"
echo "bench_record_cli: $(cat "$work/driver.out")"
exit $status
