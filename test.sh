#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the core and GUI tests,
# the real-device tests against private PulseAudio and PipeWire servers, and the core tests
# again under AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer.
#   ./test.sh          everything
#   ./test.sh --fast   skip the two sanitizer builds
set -euo pipefail
cd "$(dirname "$0")"

fast=0
[ "${1:-}" = "--fast" ] && fast=1

./scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}  # a shared machine may want fewer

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

build() {  # build <dir> <cmake options>...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DKOLEBNIK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build -LE real-device -j "$jobs" --output-on-failure
./scripts/real-device-tests.sh build

if [ $fast -eq 0 ]; then
  core_only=(-DCMAKE_BUILD_TYPE=Debug -DKOLEBNIK_GUI=OFF -DKOLEBNIK_BENCH=OFF)
  build build-asan "${core_only[@]}" -DKOLEBNIK_SANITIZE=address,undefined
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan -L core -j "$jobs" --output-on-failure
  build build-tsan "${core_only[@]}" -DKOLEBNIK_SANITIZE=thread
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan -L core -j "$jobs" --output-on-failure
fi
echo "All tests passed."
