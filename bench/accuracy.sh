#!/usr/bin/env bash
# Accuracy and speed of `kolebnik --measure --input` against two peers on the same files:
# sox's "Rough frequency" (`sox FILE -n stat`) and aubio's pitch tracker (`aubiopitch`,
# Debian's aubio-tools, its default yinfft method). The test signals are made with sox,
# 10 s each, 16-bit mono 48 kHz: sines from 10 Hz to 22 kHz at -6 dBFS, a square wave, a
# tone in white noise (about 22 dB SNR) and a quiet tone at -40 dBFS. Then a minute of a
# 1 kHz tone shows how fast a file is measured.
#   bench/accuracy.sh [build dir]        (default: build; the program is <build dir>/app/kolebnik)
#
# Each tool's reading of a file:
#   kolebnik  the mean of its results after the first (the first counts the counter's
#             start-up crossing, as in the window);
#   sox       the one "Rough frequency" of the whole file;
#   aubio     the median of its frame estimates above 0 Hz.
# The error is (reading - true) / true in parts per million; the time is the wall-clock time
# of the one run that gave the reading.
set -euo pipefail
build_dir=$(realpath "${1:-build}")
kolebnik=$build_dir/app/kolebnik
for tool in "$kolebnik" sox aubiopitch; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh test installs the tools)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/kolebnik-accuracy.XXXXXX)
trap 'rm -rf "$work"' EXIT

# name, true frequency, sox synth arguments (after the length)
signals=(
  "sine-10Hz       10     sine 10 vol 0.5"
  "sine-100Hz      100    sine 100 vol 0.5"
  "sine-1kHz       1000   sine 1000 vol 0.5"
  "sine-10kHz      10000  sine 10000 vol 0.5"
  "sine-22kHz      22000  sine 22000 vol 0.5"
  "square-1kHz     1000   square 1000 vol 0.5"
  "sine-1kHz-noise 1000   noise"
  "sine-1kHz-40dB  1000   sine 1000 vol 0.01"
)

make_signal() {  # make_signal <file> <synth arguments...>
  local file=$1
  shift
  if [ "$1" = noise ]; then
    sox -R -D -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 10 sine 1000
    sox -R -D -n -r 48000 -c 1 -b 16 "$work/noise.wav" synth 10 whitenoise
    sox -R -D -m -v 0.5 "$work/tone.wav" -v 0.05 "$work/noise.wav" "$file"
  else
    sox -R -D -n -r 48000 -c 1 -b 16 "$file" synth 10 "$@"
  fi
}

now() { echo "${EPOCHREALTIME/,/.}"; }

# Each prints "<reading> <seconds>".
run_kolebnik() {
  local start end reading
  start=$(now)
  reading=$("$kolebnik" --measure --input "$1" --csv |
    awk -F, 'NR > 2 { sum += $2; n++ } END { if (n) printf "%.6f", sum / n; else print "-" }')
  end=$(now)
  echo "$reading $(echo "$end - $start" | bc -l)"
}

run_sox() {
  local start end reading
  start=$(now)
  reading=$(sox "$1" -n stat 2>&1 | awk '/Rough +frequency/ { print $3 }')
  end=$(now)
  echo "${reading:--} $(echo "$end - $start" | bc -l)"
}

run_aubio() {
  local start end reading
  start=$(now)
  reading=$(aubiopitch -i "$1" | awk '$2 > 0 { print $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) printf "%.6f", v[(NR + 1) / 2]; else printf "%.6f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  end=$(now)
  echo "$reading $(echo "$end - $start" | bc -l)"
}

ppm() {  # ppm <reading> <true>
  if [ "$1" = - ]; then echo "-"; else awk -v r="$1" -v t="$2" 'BEGIN { printf "%.0f", (r - t) / t * 1e6 }'; fi
}

cell() {  # cell <reading> <seconds> <true>
  printf '| %12s | %9s | %7.3f ' "$1" "$(ppm "$1" "$3")" "$2"
}

echo "kolebnik $("$kolebnik" --version | awk '{ print $2 }'), sox $(dpkg-query -W -f '${Version}' sox 2>/dev/null)," \
  "aubio-tools $(dpkg-query -W -f '${Version}' aubio-tools 2>/dev/null);" \
  "$(nproc) CPUs: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo
printf '| %-15s | %6s | %12s | %9s | %7s | %12s | %9s | %7s | %12s | %9s | %7s |\n' \
  signal "Hz" "kolebnik Hz" "ppm" "s" "sox Hz" "ppm" "s" "aubio Hz" "ppm" "s"
printf '|%s|\n' "-----------------|--------|--------------|-----------|---------|--------------|-----------|---------|--------------|-----------|---------"
for entry in "${signals[@]}"; do
  read -r name hz synth <<<"$entry"
  file=$work/$name.wav
  # shellcheck disable=SC2086 # the synth arguments are words
  make_signal "$file" $synth
  printf '| %-15s | %6s ' "$name" "$hz"
  read -r reading seconds <<<"$(run_kolebnik "$file")"
  cell "$reading" "$seconds" "$hz"
  read -r reading seconds <<<"$(run_sox "$file")"
  cell "$reading" "$seconds" "$hz"
  read -r reading seconds <<<"$(run_aubio "$file")"
  cell "$reading" "$seconds" "$hz"
  echo "|"
done

echo
minute=$work/minute.wav
sox -R -D -n -r 48000 -c 2 -b 16 "$minute" synth 60 sine 1000 vol 0.5
best=""
for _ in 1 2 3 4 5; do
  start=$(now)
  lines=$("$kolebnik" --measure --input "$minute" | wc -l)
  end=$(now)
  took=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
done
printf 'A 60 s 16-bit stereo 48 kHz WAV file: %d results in %.3f s (best of 5), %.0f times real time.\n' \
  "$lines" "$best" "$(echo "60 / $best" | bc -l)"
