#!/usr/bin/env bash
# The fine estimator on a battery of generated signals, against the classic counter, sox's
# "Rough frequency" and aubio's pitch tracker (aubiopitch, its default yinfft method), all on
# the same files in one run; then its speed on a file, its CPU cost on top of the running
# meter, and the step response plot (bench/fine_step.png, with gnuplot).
#   bench/fine_accuracy.sh [build dir] [earlier build dir]     (default: build)
#
# Each file is 10 s (the noisy ones 60 s), mono. Per file and estimator:
#   fine     the readings of `kolebnik --measure --input FILE --fine --csv`, one per second:
#            bias = mean error, scatter = standard deviation of the errors, both in ppm of the
#            true frequency (the true frequency at each window's middle for a drifting tone);
#            for the signals with random noise the scatter against the Cramer-Rao bound of a
#            one-second window, and the mean stated 95 % uncertainty against 1.96 times the
#            RMS error; the statuses seen; the share of readings whose uncertainty covers the
#            error;
#   classic  the counter's results after the first (`--measure --input FILE --csv`);
#   sox      the one rough frequency of the whole file;
#   aubio    the median of its frame estimates above 0 Hz.
# With an earlier build, its fine readings of the same files stand beside. Then, for the
# files of 60 s with random noise, what `--stats` says of the whole file: the phase-tracked
# frequency and the mean of the readings, each with its error and its 95 % uncertainty,
# against 1.96 times the bound of the whole span.
set -euo pipefail
build_dir=$(realpath "${1:-build}")
earlier_dir=${2:+$(realpath "$2")}
kolebnik=$build_dir/app/kolebnik
earlier=${earlier_dir:+$earlier_dir/app/kolebnik}
signals=$build_dir/bench/fine_signals
here=$(dirname "$(realpath "$0")")
for tool in "$kolebnik" $earlier "$signals" sox aubiopitch gnuplot; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/install-deps.sh test installs the tools)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/kolebnik-fine.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$signals" battery "$work"

# fine_cells <csv> <true Hz> <drift Hz/s> <bound Hz of 1 s>:
# "bias | scatter | scatter / bound | statuses | covered | mean ± / 95 % scatter"
fine_cells() {
  awk -F, -v t="$2" -v drift="$3" -v bound="$4" 'NR > 1 {
      status[$5]++
      if ($2 != "" && t > 0) {
        truth = t + drift * ($1 - 0.5)
        e = ($2 - truth) / truth * 1e6; s += e; ss += e * e; n++
        u += $3 / truth * 1e6
        if (($2 - truth) ^ 2 <= $3 ^ 2) c++
      }
    } END {
      line = ""; for (k in status) line = line (line ? ", " : "") k " " status[k]
      if (!n) { printf "- | - | - | %s | - | -", line; exit }
      m = s / n; v = (n > 1) ? (ss - n * m * m) / (n - 1) : 0; sd = v > 0 ? sqrt(v) : 0
      rms = sqrt(ss / n)
      printf "%.4f | %.4f | ", m, sd
      if (bound > 0) printf "%.2f", sd / (bound / t * 1e6); else printf "–"
      printf " | %s | %d %% | ", line, 100 * c / n
      if (bound > 0 && rms > 0) printf "%.2f", u / n / (1.959964 * rms); else printf "–"
    }' "$1"
}

# classic_cells <csv> <true Hz>: "bias | scatter" of the results after the first
classic_cells() {
  awk -F, -v t="$2" 'NR > 2 { v[++n] = $2 } END {
      if (!n) { print "- | -"; exit }
      for (i = 1; i <= n; i++) s += v[i]; m = s / n
      for (i = 1; i <= n; i++) ss += (v[i] - m) ^ 2
      sd = (n > 1) ? sqrt(ss / (n - 1)) : 0
      if (t > 0) printf "%.1f | %.1f", (m - t) / t * 1e6, sd / t * 1e6
      else printf "%.4f Hz | -", m
    }' "$1"
}

ppm_or_hz() {  # ppm_or_hz <reading> <true>
  if [ "$1" = - ] || [ -z "$1" ]; then echo "-"
  elif awk -v t="$2" 'BEGIN { exit !(t > 0) }'; then awk -v r="$1" -v t="$2" 'BEGIN { printf "%.0f", (r - t) / t * 1e6 }'
  else echo "$1 Hz"; fi
}

# bound_ppm <bound Hz> <true Hz>: the bound's standard deviation in ppm, or a dash
bound_ppm() { awk -v b="$1" -v t="$2" 'BEGIN { if (b > 0) printf "%.3g", b / t * 1e6; else printf "–" }'; }

# whole_cells <stats output> <label> <true Hz> <bound Hz of the file>: "error | ± | ± / bound"
# (ppm) of the --stats line that begins with label, e.g. "mean:" or "phase-tracked"
whole_cells() {
  awk -v label="$2" -v t="$3" -v bound="$4" 'index($0, label) == 1 {
      sub(/.*: /, ""); gsub(/[±Hz]/, ""); split($0, f, " ")
      printf "%.2g | %.2g | %.1f", (f[1] - t) / t * 1e6, f[2] / t * 1e6, f[2] / (1.959964 * bound)
      found = 1
    } END { if (!found) printf "– | – | –" }' "$1"
}

echo "kolebnik $("$kolebnik" --version | awk '{ print $2 }'), sox $(dpkg-query -W -f '${Version}' sox 2>/dev/null)," \
  "aubio-tools $(dpkg-query -W -f '${Version}' aubio-tools 2>/dev/null);" \
  "$(nproc) CPUs: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
fine_header="bias ppm | scatter ppm | scatter / bound | statuses | covered | ± / 95 % scatter"
echo "| signal | true Hz | bound ppm | $fine_header${earlier:+ | earlier: $fine_header} |"
echo "|---|---:|---:|---:|---:|---:|---|---:|---:|${earlier:+---:|---:|---:|---|---:|---:|}"
others="| signal | true Hz | classic bias ppm | classic scatter ppm | sox ppm | aubio ppm |
|---|---:|---:|---:|---:|---:|"
wholes="| signal | s | bound 95 % ppm | phase-tracked error ppm | ± ppm | ± / bound | mean error ppm | ± ppm | ± / bound${earlier:+ | earlier: mean error ppm | ± ppm | ± / bound} |
|---|---:|---:|---:|---:|---:|---:|---:|---:|${earlier:+---:|---:|---:|}"
while read -r name hz file drift bound bound_file; do
  row="| $name | $hz | $(bound_ppm "$bound" "$hz")"
  "$kolebnik" --measure --input "$file" --fine --csv >"$work/fine.csv"
  row+=" | $(fine_cells "$work/fine.csv" "$hz" "$drift" "$bound")"
  if [ -n "$earlier" ]; then
    "$earlier" --measure --input "$file" --fine --csv >"$work/earlier.csv"
    row+=" | $(fine_cells "$work/earlier.csv" "$hz" "$drift" "$bound")"
  fi
  echo "$row |"
  "$kolebnik" --measure --input "$file" --csv >"$work/classic.csv"
  rough=$(sox "$file" -n stat 2>&1 | awk '/Rough +frequency/ { print $3 }')
  pitch=$(aubiopitch -i "$file" | awk '$2 > 0 { print $2 }' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) printf "%.6f", v[(NR + 1) / 2]; else printf "%.6f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  others+=$'\n'"| $name | $hz | $(classic_cells "$work/classic.csv" "$hz") | $(ppm_or_hz "$rough" "$hz") | $(ppm_or_hz "$pitch" "$hz") |"
  seconds=$(soxi -D "$file" | awk '{ printf "%.0f", $1 }')
  if [ "$seconds" -ge 60 ] && awk -v b="$bound_file" 'BEGIN { exit !(b > 0) }'; then
    mean_hz=$(awk -v t="$hz" -v d="$drift" -v s="$seconds" 'BEGIN { printf "%.12f", t + d * s / 2 }')
    "$kolebnik" --measure --input "$file" --fine --stats >"$work/stats.txt"
    whole="| $name | $seconds | $(awk -v b="$bound_file" -v t="$mean_hz" 'BEGIN { printf "%.2g", 1.959964 * b / t * 1e6 }')"
    whole+=" | $(whole_cells "$work/stats.txt" phase-tracked "$mean_hz" "$bound_file")"
    whole+=" | $(whole_cells "$work/stats.txt" mean: "$mean_hz" "$bound_file")"
    if [ -n "$earlier" ]; then
      "$earlier" --measure --input "$file" --fine --stats >"$work/stats.txt"
      whole+=" | $(whole_cells "$work/stats.txt" mean: "$mean_hz" "$bound_file")"
    fi
    wholes+=$'\n'"$whole |"
  fi
done <"$work/signals.txt"
echo
echo "$others"
echo
echo "The whole file from --stats (the bound: 1.96 times the Cramer-Rao standard deviation of the whole span):"
echo
echo "$wholes"
echo

minute=$work/minute.wav
sox -R -D -n -r 48000 -c 2 -b 16 "$minute" synth 60 sine 997.3 vol 0.5
best=""
for _ in 1 2 3 4 5; do
  start=${EPOCHREALTIME/,/.}
  lines=$("$kolebnik" --measure --input "$minute" --fine | wc -l)
  end=${EPOCHREALTIME/,/.}
  took=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
done
printf 'A 60 s 16-bit stereo 48 kHz WAV file with --fine: %d readings in %.3f s (best of 5), %.0f times real time.\n' \
  "$lines" "$best" "$(echo "60 / $best" | bc -l)"

# cpu_seconds <pid>: user + system time so far
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat"; }

# The running meter on the built-in test tone (real time), with and without fine mode, 20 s
# after a warm-up of 3 s.
measure_cpu() {  # measure_cpu <label> <command...>
  local label=$1
  shift
  "$@" >/dev/null 2>&1 &
  local pid=$!
  pids+=("$pid")
  sleep 3
  local before
  before=$(cpu_seconds "$pid")
  sleep 20
  local after
  after=$(cpu_seconds "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf '| %s | %.2f | %.2f %% |\n' "$label" "$(echo "$after - $before" | bc -l)" "$(echo "($after - $before) / 20 * 100" | bc -l)"
}
echo
echo "| process (20 s, test tone) | CPU s | CPU % |"
echo "|---|---:|---:|"
measure_cpu "console \`--measure -D tone:997.3\`" "$kolebnik" --measure -D tone:997.3
measure_cpu "console \`--measure -D tone:997.3 --fine\`" "$kolebnik" --measure -D tone:997.3 --fine
export QT_QPA_PLATFORM=offscreen
measure_cpu "compact window \`-D tone:997.3\`" "$kolebnik" -D tone:997.3
measure_cpu "compact window \`-D tone:997.3 --fine\`" "$kolebnik" -D tone:997.3 --fine

"$signals" step >"$work/step.txt"
gnuplot <<PLOT
set terminal pngcairo size 800,420 font ",10"
set output "$here/fine_step.png"
set title "A step from 1000 Hz to 1010 Hz at 0 s: readings at the end of their window"
set xlabel "seconds after the step"
set ylabel "Hz"
set yrange [998:1012]
set key left top
set grid
plot "< awk '\$2 == \"fine\" && \$4 == \"ok\"' $work/step.txt" using 1:3 with points pt 7 ps 0.7 title "fine, ok", \
     "< awk '\$2 == \"fine\" && \$4 != \"ok\"' $work/step.txt" using 1:3 with points pt 6 ps 1.2 title "fine, unsteady", \
     "< awk '\$2 == \"classic\"' $work/step.txt" using 1:3 with steps lw 2 title "classic counter"
PLOT
echo
echo "Step response plot: bench/fine_step.png"
awk '$2 == "fine"' "$work/step.txt"
