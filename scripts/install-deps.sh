#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# A prepared machine pays only for the dpkg checks.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang-format pkg-config
  # core tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # sound: the ALSA driver, the PulseAudio plugin for ALSA's default device
  libasound2-dev libasound2-plugins alsa-utils
  # the real-device harness: a private sound server, tones, mixer changes
  pulseaudio pulseaudio-utils sox
  # audio files for the console mode
  libsndfile1-dev
  # the Debian package: dpkg-shlibdeps finds the program's dependencies
  dpkg-dev
  # the accuracy benchmark's peers (sox is above)
  aubio-tools
  # GUI: Qt 6 widgets and charts, fonts standing in for the original ones
  qt6-base-dev libqt6charts6-dev libqt6opengl6-dev libgl-dev fonts-liberation fonts-dejavu-core
  # screenshots of the windows without a desktop
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
