# Sourced by the benchmarks that draw windows, after they set $work (a folder of their own):
# start_xvfb starts an Xvfb display and leaves its name in $display; bench_cleanup, the EXIT
# trap, ends what the benchmark started (the programs in the array pids, the tone's process
# group in $tone, Xvfb) and removes $work.
tone=""
xvfb=""
pids=()
bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$tone" ] && kill -- "-$tone" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap bench_cleanup EXIT

# A display of its own: Xvfb picks a free number and writes it once it accepts clients.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 100); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  display=:$(cat "$work/display")
}
