#!/usr/bin/env bash
# The CPU a console run (kolebnik --measure) takes while its sound server is gone and the loss
# is not declared yet: the server is killed, and the run's threads are read from
# /proc/PID/task/*/schedstat (nanoseconds on the CPU) right before and 2.5 s after, within the
# 3 s in which capture waits for sound before it counts the device as lost; a thread that ended
# meanwhile counts up to its end (the PulseAudio routes tell the loss at once, and the capture
# thread ends with the device). A capture thread
# that spins on a device that says it is ready shows here (PipeWire's own ALSA plugin keeps its
# descriptor readable once its server died).
# Runs under the private server of the real-device harness, on the route it is given:
#   scripts/real-device-tests.sh --route R <build dir> bench/outage_cpu.sh <build dir>
set -euo pipefail
build_dir=$(realpath "${1:-build}")
kolebnik=$build_dir/app/kolebnik
harness=${KOLEBNIK_SOUND_HARNESS:?"run this under scripts/real-device-tests.sh"}

declare -A first last
snapshot() {  # snapshot <pid> <array>: each thread's nanoseconds on the CPU now
  local -n into=$2
  local task on_cpu
  for task in /proc/"$1"/task/*; do
    read -r on_cpu _ <"$task/schedstat" 2>/dev/null || continue
    into[${task##*/}]=$on_cpu
  done
}

"$kolebnik" --measure >/dev/null 2>&1 &
run=$!
trap 'kill "$run" 2>/dev/null || true' EXIT
sleep 3
snapshot "$run" first
"$harness" --server stop
for _ in $(seq 1 25); do  # a thread's last figure before it ends
  snapshot "$run" last
  sleep 0.1
done
"$harness" --server start
total=0
for tid in "${!last[@]}"; do
  total=$((total + last[$tid] - ${first[$tid]:-0}))
done
echo "Route ${KOLEBNIK_SOUND_ROUTE:-?}: $((total / 1000000)) ms on the CPU in the 2.5 s after the server died"
