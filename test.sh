#!/usr/bin/env bash
# Installs what is missing (what running needs and what the tests need), checks the formatting, builds and runs every test: the
# core and GUI tests, the real-device tests against private PulseAudio and PipeWire
# servers, the core tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
# the core and GUI tests under ThreadSanitizer, and everything built once more as the
# package is (Release), with the core tests.
#   ./test.sh          everything
#   ./test.sh --fast   skip the two sanitizer builds and the Release build
#   JOBS=<n> ./test.sh at most n parallel jobs (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")"

fast=0
[ "${1:-}" = "--fast" ] && fast=1

./scripts/install-deps.sh test
jobs=${JOBS:-$(nproc)}

# Every C++ file as the project's .clang-format has it. Releases of clang-format lay out the
# same file differently, so the check uses the release the files were formatted with.
clang_format=${CLANG_FORMAT:-clang-format-14}
found=$("$clang_format" --version 2>/dev/null | head -n 1) || found="not found"
if ! grep -q 'clang-format version 14\.' <<<"$found"; then
  echo "test.sh: the formatting check needs clang-format 14 (Debian 12: apt-get install" \
    "clang-format-14; elsewhere set CLANG_FORMAT to a clang-format 14 binary)." >&2
  echo "  $clang_format: ${found:-not found}" >&2
  exit 1
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 "$clang_format" --dry-run --Werror

configure() {  # configure <dir> <cmake options>...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKOLEBNIK_WERROR=ON "$@" >/dev/null
}

configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOLEBNIK_TESTS=ON -DKOLEBNIK_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build -LE real-device -j "$jobs" --output-on-failure
./scripts/real-device-tests.sh build

if [ $fast -eq 0 ]; then
  # The sanitizer builds compile only the tests they run (tests-<label>).
  sanitized=(-DCMAKE_BUILD_TYPE=Debug -DKOLEBNIK_TESTS=ON -DKOLEBNIK_BENCH=OFF)
  configure build-asan "${sanitized[@]}" -DKOLEBNIK_GUI=OFF -DKOLEBNIK_SANITIZE=address,undefined
  cmake --build build-asan -j "$jobs" --target tests-core
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan -L '^core$' -j "$jobs" --output-on-failure
  # The window tests and the program run under ThreadSanitizer too; Qt itself is not
  # instrumented, which the suppression file explains. Some of its entries match a report by
  # the posting thread's stack, so the sanitizer keeps the longest history it can to restore
  # it. -O1, as the sanitizer's makers advise: at -O0 the fine meter's worker thread falls
  # behind what the window tests wait for.
  configure build-tsan "${sanitized[@]}" -DKOLEBNIK_GUI=ON -DKOLEBNIK_SANITIZE=thread \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
  cmake --build build-tsan -j "$jobs" --target tests-core tests-gui
  tsan="halt_on_error=1:second_deadlock_stack=1:history_size=7"
  TSAN_OPTIONS="$tsan:suppressions=$PWD/tests/tsan-qt.supp" \
    ctest --test-dir build-tsan -L '^(core|gui)$' -j "$jobs" --output-on-failure
  # The package's build type: its optimiser sees warnings the others do not (GCC 12 warns of
  # overlaps and uninitialised values only after inlining), and the core tests run on its code.
  configure build-release -DCMAKE_BUILD_TYPE=Release -DKOLEBNIK_TESTS=ON -DKOLEBNIK_BENCH=ON
  cmake --build build-release -j "$jobs"
  ctest --test-dir build-release -L '^core$' -j "$jobs" --output-on-failure
fi
echo "All tests passed."
