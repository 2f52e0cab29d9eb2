#!/usr/bin/env bash
# How long the console mode takes for a long 16-bit file against sox's stat on
# the same file, and the memory each needs: a 600 s 1000 Hz tone, 16-bit
# stereo 48 kHz WAV (110 MiB), read from the page cache (one warm-up run each),
# the best wall-clock time of five runs, and the peak resident set; the counter,
# fine mode, and fine mode held to one core (taskset -c 0).
#   bench/file_vs_sox.sh <build dir> [seconds of sound]
set -euo pipefail
build_dir=$(realpath "${1:-build}")
seconds=${2:-600}
kolebnik=$build_dir/app/kolebnik
work=$(mktemp -d /tmp/kolebnik-file.XXXXXX)
trap 'rm -rf "$work"' EXIT
file=$work/tone.wav
sox -q -n -r 48000 -c 2 -b 16 -e signed "$file" synth "$seconds" sine 1000 vol 0.5

best_of_five() {  # prints the best wall-clock seconds and the largest peak RSS in KiB
  local best="" rss=0 start end took kib
  "$@" >/dev/null 2>&1
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1
    kib=$(tail -n 1 "$work/rss")
    end=$(date +%s%N)
    took=$((end - start))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
    if [ "$kib" -gt "$rss" ]; then rss=$kib; fi
  done
  echo "$best $rss"
}

row() {  # row <label> <command...>: one table row
  local label=$1 took rss
  shift
  read -r took rss < <(best_of_five "$@")
  awk -v s="$seconds" -v label="$label" -v t="$took" -v r="$rss" 'BEGIN {
    printf "| %s | %.3f | %.0f | %.1f |\n", label, t / 1e9, s / (t / 1e9), r / 1024 }'
}

echo "A $seconds s 16-bit stereo 48 kHz WAV, best of 5; load $(cut -d' ' -f1-3 /proc/loadavg):"
echo "| program | s | times real time | peak RSS MiB |"
echo "|---|---:|---:|---:|"
row "kolebnik --measure --input" "$kolebnik" --measure --input "$file"
row "kolebnik --measure --input --fine" "$kolebnik" --measure --input "$file" --fine
row "the same on one core (taskset -c 0)" taskset -c 0 "$kolebnik" --measure --input "$file" --fine
row "sox FILE -n stat" sox "$file" -n stat
row "sox FILE -n remix 1 stat" sox "$file" -n remix 1 stat
