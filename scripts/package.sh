#!/usr/bin/env bash
# Builds the Debian package of the program: a release build of the program alone in its own
# folder, then cpack there, then lintian on the package (an error fails). Prints the package's
# path.
#   scripts/package.sh [build dir]      (default: build-package)
# Install it with `sudo apt-get install ./build-package/kolebnik_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-package}

./scripts/install-deps.sh package
# Installing needs the program only, not every test and benchmark of the tree.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLEBNIK_TESTS=OFF -DKOLEBNIK_BENCH=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build_dir" --target kolebnik
rm -f "$build_dir"/kolebnik_*.deb
(cd "$build_dir" && cpack >/dev/null)
deb=$(ls "$build_dir"/kolebnik_*.deb)
# Debian's checks: an error fails the build, warnings are shown.
status=0
lintian --fail-on error "$deb" >"$build_dir/lintian.txt" 2>&1 || status=$?
grep -v 'running with root privileges' "$build_dir/lintian.txt" || true
if [ $status -ne 0 ]; then
  echo "lintian finds errors in $deb" >&2
  exit 1
fi
echo "$deb"
