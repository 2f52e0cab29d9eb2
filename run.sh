#!/usr/bin/env bash
# Builds the program and starts it:
#   ./run.sh                the compact readout, measuring the sound card's input
#   ./run.sh tq             the full window with the test panel
#   ./run.sh tq -D tone:440 the full window measuring the built-in 440 Hz test tone
# Every argument goes to the program (./run.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")"

asks_only_text=0
for arg in "$@"; do
  case "$arg" in --help|-h|--version) asks_only_text=1 ;; esac
done
if [ $asks_only_text -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
   [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display: run it on a desktop, or try \`xvfb-run ./run.sh tq\`," \
       "or QT_QPA_PLATFORM=offscreen for a headless run" >&2
  exit 1
fi

# What building and running need, no more: the tests' packages are ./test.sh's.
./scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kolebnik
exec build/app/kolebnik "$@"
