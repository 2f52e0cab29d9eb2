#!/usr/bin/env bash
# The golden files under tests/golden: small WAV files with the counter's and the fine
# estimator's CSV of each, as this build gives them. tests/console/test_golden.cpp compares
# every later build against them: the counter exactly, the fine readings within their printed
# uncertainty. Run it on purpose, after a change to an estimator whose effect is meant, and read
# the diff of the CSV files before committing them.
#   scripts/golden.sh <build dir>              the CSV files again from the WAV files
#   scripts/golden.sh --signals <build dir>    the WAV files too (a new or changed signal)
set -euo pipefail
cd "$(dirname "$0")/.."
signals=0
if [ "${1:-}" = "--signals" ]; then signals=1; shift; fi
build_dir=${1:?usage: scripts/golden.sh [--signals] <build dir>}
kolebnik=$build_dir/app/kolebnik
golden=tests/golden

if [ $signals -eq 1 ]; then
  python3 - "$golden" <<'PYTHON'
# Each signal synthesised in double precision and rounded to its format, the noise seeded, so
# that the files come out the same on every run.
import math, random, struct, sys, wave

folder = sys.argv[1]

def tone(hz, amplitude=0.5, phase=0.3):
    return lambda t: amplitude * math.sin(2 * math.pi * hz * t + phase)

def mix(*parts):
    return lambda t: sum(part(t) for part in parts)

def step(before, after, at, amplitude=0.5):
    def value(t):
        cycles = before * t if t < at else before * at + after * (t - at)
        return amplitude * math.sin(2 * math.pi * cycles)
    return value

def write(name, signal, seconds=3.0, rate=48000, bits=16, noise=0.0):
    rng = random.Random(name)
    frames = bytearray()
    for n in range(int(seconds * rate)):
        value = signal(n / rate) + (rng.gauss(0.0, noise) if noise else 0.0)
        if bits == 16:
            code = max(-32768, min(32767, round(value * 32768)))
            frames += struct.pack('<h', code)
        else:
            code = max(0, min(255, round(value * 128) + 128))
            frames += struct.pack('B', code)
    with wave.open(f"{folder}/{name}.wav", 'wb') as out:
        out.setnchannels(1)
        out.setsampwidth(bits // 8)
        out.setframerate(rate)
        out.writeframes(bytes(frames))

hum = [tone(50, 0.158, 0.4), tone(150, 0.047, 1.1), tone(250, 0.047, 2.3)]
write('clean-997Hz', tone(997.3))
write('noisy-1kHz-20dB', tone(1000, 0.25), noise=0.25 / math.sqrt(2 * 100))
write('two-tones-1000-1300Hz', mix(tone(1000, 0.3), tone(1300, 0.3, 1.0)))
write('hum-1kHz-50Hz-10dB', mix(tone(1000), *hum))
write('step-1000-1010Hz', step(1000, 1010, 1.5), seconds=4.0)
write('8bit-997Hz', tone(997.3), bits=8)
write('44k1-997Hz', tone(997.3), rate=44100)
PYTHON
fi

for wav in "$golden"/*.wav; do
  name=${wav%.wav}
  "$kolebnik" --measure --input "$wav" --csv >"$name.classic.csv"
  "$kolebnik" --measure --input "$wav" --fine --csv >"$name.fine.csv"
done
echo "golden files written to $golden: read the diff before committing"
