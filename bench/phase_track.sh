#!/usr/bin/env bash
# What a whole file gives against the physical limit: a calibration of 30 s
# (`kolebnik --calibrate 1000 --seconds 30 --input FILE`) at 20 and 40 dB SNR, and the
# phase-tracked frequency and the readings' mean of `--stats` over 60 s at 20 dB, each on
# COUNT files of a 1 kHz tone in white noise of their own (build/bench/fine_signals repeats).
# Per set: the RMS error, the mean stated 95 % uncertainty, the share of files whose
# uncertainty covers the error, and both against 1.96 times the Cramer-Rao bound of the span.
#   bench/phase_track.sh [build dir] [earlier build dir] [count]     (default: build, -, 40)
# With an earlier build, its calibrations and means of the same files stand beside.
set -euo pipefail
build_dir=$(realpath "${1:-build}")
earlier=""
if [ -n "${2:-}" ] && [ "$2" != - ]; then earlier=$(realpath "$2")/app/kolebnik; fi
count=${3:-40}
kolebnik=$build_dir/app/kolebnik
signals=$build_dir/bench/fine_signals
work=$(mktemp -d /tmp/kolebnik-track.XXXXXX)
trap 'rm -rf "$work"' EXIT
# A calibration from a file is never saved; the folder keeps any saved one out of the runs.
export XDG_CONFIG_HOME=$work/config

# calibrations <program> <list>: "error_ppm uncertainty_ppm" per file (the correction of a
# true clock is 0, so its printed value is its error)
calibrations() {
  while read -r _ _ file _; do
    "$1" --calibrate 1000 --seconds 30 --input "$file" 2>/dev/null |
      awk '/^clock correction:/ { gsub(/[±+]/, ""); print $3, $5 }'
  done <"$2"
}

# stats_lines <program> <list> <label>: "error_ppm uncertainty_ppm" of the --stats line that
# begins with label, per file
stats_lines() {
  while read -r _ hz file _; do
    "$1" --measure --input "$file" --fine --stats 2>/dev/null |
      awk -v label="$3" -v t="$hz" 'index($0, label) == 1 {
          sub(/.*: /, ""); gsub(/[±Hz]/, ""); split($0, f, " ")
          printf "%.9g %.9g\n", (f[1] - t) / t * 1e6, f[2] / t * 1e6
        }'
  done <"$2"
}

# summary <label> <bound_95_ppm> <count> < "error uncertainty" lines: one table row
summary() {
  awk -v label="$1" -v bound="$2" -v count="$3" '{ n++; ss += $1 * $1; u += $2; if ($1 ^ 2 <= $2 ^ 2) c++ }
    END {
      if (!n) { printf "| %s | %.2g | 0 of %d | – | – | – | – | – |\n", label, bound, count; exit }
      rms = sqrt(ss / n)
      printf "| %s | %.2g | %d of %d | %.2g | %.2g | %.2f | %.2f | %d %% |\n", label, bound, n, count,
        rms, u / n, 1.959964 * rms / bound, u / n / bound, 100 * c / n
    }'
}

bound_95_ppm() { awk '{ printf "%.6g", 1.959964 * $6 / $2 * 1e6; exit }' "$1"; }

echo "kolebnik $("$kolebnik" --version | awk '{ print $2 }'), $count files a set;" \
  "$(nproc) CPUs: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| what | bound 95 % ppm | files with a result | RMS error ppm | mean ± ppm | 1.96 × RMS error / bound | ± / bound | covered |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for snr in 20 40; do
  mkdir -p "$work/$snr"
  "$signals" repeats "$work/$snr" 30 "$snr" "$count"
  list=$work/$snr/repeats.txt
  bound=$(bound_95_ppm "$list")
  calibrations "$kolebnik" "$list" | summary "calibration, 30 s, $snr dB SNR" "$bound" "$count"
  if [ -n "$earlier" ]; then
    calibrations "$earlier" "$list" | summary "earlier build: calibration, 30 s, $snr dB SNR" "$bound" "$count"
  fi
  rm -f "$work/$snr"/*.wav
done
mkdir -p "$work/stats"
"$signals" repeats "$work/stats" 60 20 "$count"
list=$work/stats/repeats.txt
bound=$(bound_95_ppm "$list")
stats_lines "$kolebnik" "$list" phase-tracked | summary "--stats, 60 s, 20 dB: phase-tracked" "$bound" "$count"
stats_lines "$kolebnik" "$list" mean: | summary "--stats, 60 s, 20 dB: mean of the readings" "$bound" "$count"
if [ -n "$earlier" ]; then
  stats_lines "$earlier" "$list" mean: | summary "earlier build: --stats, 60 s, 20 dB: mean" "$bound" "$count"
fi
