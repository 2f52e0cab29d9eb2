# Sourced by the benchmarks: start_tone SECONDS [LATENCY] plays a 1000 Hz tone into the
# default sink for that long, in a process group of its own whose leader's pid is left in
# $tone, and returns once the server shows the stream. LATENCY is what the player asks of
# the server in milliseconds (100 unless given); "any" asks for none, as an undemanding
# player does, which leaves the server free to hand sound over in bursts.
start_tone() {
  local latency=(--latency-msec="${2:-100}")
  [ "${2:-}" = any ] && latency=()
  set -m
  sox -q -n -r 48000 -c 2 -b 16 -e signed -t raw - synth "$1" sine 1000 vol 0.5 |
    pacat --raw --rate=48000 --channels=2 --format=s16le "${latency[@]}" &
  tone=$!
  set +m
  for _ in $(seq 1 50); do
    pactl list short sink-inputs | grep -q . && break
    sleep 0.1
  done
}

# Ends the tone start_tone started.
stop_tone() {
  [ -n "$tone" ] && kill -- "-$tone" 2>/dev/null
  wait "$tone" 2>/dev/null || true
  tone=""
  for _ in $(seq 1 50); do
    pactl list short sink-inputs | grep -q . || break
    sleep 0.1
  done
}
