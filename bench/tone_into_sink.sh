# Sourced by the benchmarks: start_tone SECONDS plays a 1000 Hz tone into the
# default sink for that long, in a process group of its own whose leader's pid
# is left in $tone, and returns once the server shows the stream.
start_tone() {
  set -m
  sox -q -n -r 48000 -c 2 -b 16 -e signed -t raw - synth "$1" sine 1000 vol 0.5 |
    pacat --raw --rate=48000 --channels=2 --format=s16le --latency-msec=100 &
  tone=$!
  set +m
  for _ in $(seq 1 50); do
    pactl list short sink-inputs | grep -q . && break
    sleep 0.1
  done
}
