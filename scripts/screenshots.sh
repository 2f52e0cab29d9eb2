#!/usr/bin/env bash
# Takes the README's pictures with the program's own code, without a desktop: the compact
# and the full window measuring the built-in 1000 Hz test tone, the compact window's marks on
# silence, two tones and a stepping frequency, the compact window once
# recording paused (stale) and once its device went away (no input), the full window's trend
# view after some seconds of fine readings, and the About window,
# into docs/ as PNG. Builds the program first if build/ has none.
#   scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

if [ ! -x "$build/app/kolebnik" ]; then
  ./scripts/install-deps.sh run
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target kolebnik
fi

mkdir -p docs
# Offscreen, so that no window manager's frame or theme gets into the pictures.
QT_QPA_PLATFORM=offscreen "$build/app/kolebnik" -D tone:1000 --screenshot docs
QT_QPA_PLATFORM=offscreen "$build/app/kolebnik" tq -D tone:1000 --screenshot docs
ls -l docs/kolebnik-compact.png docs/kolebnik-compact-no-signal.png \
  docs/kolebnik-compact-several-tones.png docs/kolebnik-compact-unsteady.png \
  docs/kolebnik-compact-stale.png docs/kolebnik-compact-no-input.png \
  docs/kolebnik-full.png docs/kolebnik-trend.png docs/kolebnik-about.png
