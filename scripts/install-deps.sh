#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# A prepared machine pays only for one dpkg query: apt-get and sudo are called
# only when something is missing, and the missing packages are named first.
# Every name below is a real package, never a virtual one: dpkg knows only real
# packages, so a virtual name would count as missing on every run.
set -euo pipefail

PACKAGES=(
  # build; test.sh checks the formatting with clang-format 14 (Debian 12's release)
  cmake ninja-build g++ clang-format-14 pkg-config
  # core tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # sound: the ALSA driver, the PulseAudio plugin for ALSA's default device
  libasound2-dev libasound2-plugins alsa-utils
  # the real-device harness: a private sound server, tones, mixer changes
  pulseaudio pulseaudio-utils sox
  # ... and a private PipeWire (its ALSA plugin is unpacked by the harness itself)
  pipewire pipewire-pulse pipewire-bin wireplumber dbus
  # audio files for the console mode
  libsndfile1-dev
  # the fine estimator's transforms
  libfftw3-dev
  # the Debian package: dpkg-shlibdeps finds the program's dependencies, lintian checks it
  dpkg-dev lintian
  # the accuracy benchmark's peers (sox is above)
  aubio-tools
  # GUI: Qt 6 widgets and charts, fonts standing in for the original ones
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev fonts-liberation fonts-dejavu-core
  # the window tests under a desktop's dark theme (Qt's gtk3 platform theme)
  qt6-gtk-platformtheme
  # screenshots of the windows without a desktop; the windows' captions read from an X server
  xvfb xauth x11-utils
  # the start-up benchmarks: connections to the sound server traced, the window's mapping watched
  strace libxcb1-dev
)

# One query for all: a package counts only when dpkg has it fully installed (not
# merely known, removed with its configuration kept, or half-configured).
installed=$(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${PACKAGES[@]}" 2>/dev/null |
  awk '$1 == "installed" { print $2 }') || true
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: these Debian packages are missing and will be installed with apt-get:"
echo "  ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "install-deps: not running as root and sudo is not available;" \
         "install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "install-deps: sudo may ask for your password."
  SUDO=(sudo)
fi
# sudo clears the environment, so the setting goes on the command itself.
apt=("${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
