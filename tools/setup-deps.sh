#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the end-to-end GUI
# script need. Idempotent: packages already present are left alone, and the
# package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config git clang-14 libclang-rt-14-dev clang-format
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 6 widgets and test
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxkbcommon-dev
  # libraries
  nlohmann-json3-dev libpugixml-dev libsimpleini-dev libssl-dev libsqlite3-dev
  # fonts and the headless desktop for GUI end-to-end runs
  fonts-wqy-microhei fonts-dejavu-core xvfb xdotool x11-utils imagemagick
  # the window-ping tool of the GUI soak (tools/soak.sh --gui)
  libx11-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "setup-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
