#!/usr/bin/env bash
# Installs the Debian packages one use of the project needs, and no more (and the locale the
# tests need):
#   scripts/install-deps.sh run       building and running the program (./run.sh)
#   scripts/install-deps.sh package   and building its Debian package (scripts/package.sh)
#   scripts/install-deps.sh test      and the tests and benchmarks (./test.sh): among them
#                                     the sound servers the real-device tests start privately
# The sound servers are only in the last: on a desktop that runs one of them, installing the
# other can take over its sound.
# A prepared machine pays only for one dpkg query: apt-get and sudo are called
# only when something is missing, and the missing packages are named first.
# Every name below is a real package, never a virtual one: dpkg knows only real
# packages, so a virtual name would count as missing on every run.
set -euo pipefail

RUN_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # sound: the ALSA driver, the PulseAudio plugin for ALSA's default device
  libasound2-dev libasound2-plugins
  # audio files for the console mode
  libsndfile1-dev
  # the fine estimator's transforms
  libfftw3-dev
  # the window: Qt 6 widgets and charts, fonts standing in for the original ones
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev fonts-liberation fonts-dejavu-core
)
PACKAGE_PACKAGES=(
  # dpkg-shlibdeps finds the program's dependencies, lintian checks the package
  dpkg-dev lintian
)
TEST_PACKAGES=(
  # test.sh checks the formatting with clang-format 14 (Debian 12's release)
  clang-format-14
  # core tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the real-device harness: ALSA's tools, a private sound server, tones, mixer changes
  alsa-utils pulseaudio pulseaudio-utils sox
  # ... and a private PipeWire (its ALSA plugin is unpacked by the harness itself)
  pipewire pipewire-pulse pipewire-bin wireplumber dbus
  # the accuracy benchmark's peers (sox is above), and the step response's plot
  aubio-tools gnuplot-nox
  # the window tests under a desktop's dark theme (Qt's gtk3 platform theme)
  qt6-gtk-platformtheme
  # screenshots of the windows without a desktop; the windows' captions read from an X server
  xvfb xauth x11-utils
  # the start-up benchmarks: connections to the sound server traced, the window's mapping watched
  strace libxcb1-dev
  # the remote-control test: a bench script's SCPI client over TCP (pure-Python VISA back end)
  python3-pyvisa python3-pyvisa-py
  # localedef and the definitions of the locales below
  locales
)
TEST_LOCALES=(
  # the number formatting test: the program writes a point also where the locale has a comma
  de_DE.UTF-8
)

LOCALES=()
case "${1:-}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  package) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  test)
    PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
    LOCALES=("${TEST_LOCALES[@]}")
    ;;
  *)
    echo "usage: scripts/install-deps.sh run|package|test" >&2
    exit 2
    ;;
esac

# One query for all: a package counts only when dpkg has it fully installed (not
# merely known, removed with its configuration kept, or half-configured).
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$1 == "installed" { print $2 }') || true
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
# A locale counts when it is made: locale -a spells de_DE.UTF-8 as de_DE.utf8.
made=$(locale -a 2>/dev/null) || true
missing_locales=()
for l in "${LOCALES[@]}"; do
  grep -qixF "${l%.UTF-8}.utf8" <<<"$made" || missing_locales+=("$l")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ] && exit 0

[ ${#missing[@]} -eq 0 ] ||
  echo "install-deps: these Debian packages are missing and will be installed with apt-get:" \
    "${missing[*]}"
[ ${#missing_locales[@]} -eq 0 ] ||
  echo "install-deps: these locales are missing and will be made with localedef:" \
    "${missing_locales[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: not running as root and sudo is not available;" \
         "run it as root: scripts/install-deps.sh $1" >&2
    exit 1
  fi
  echo "install-deps: sudo may ask for your password."
  SUDO=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  # sudo clears the environment, so the setting goes on the command itself.
  apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
for l in "${missing_locales[@]}"; do
  # Made without a line in /etc/locale.gen, a full locale-gen drops it again; the next run of
  # this script makes it anew.
  "${SUDO[@]}" localedef -i "${l%%.*}" -f "${l##*.}" "$l"
done
