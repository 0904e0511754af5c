#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine and builds into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6serialport6-dev libgl-dev
  qt6-charts-dev libqt6opengl6-dev qt6-multimedia-dev
  libsndfile1-dev libfreexl-dev libsodium-dev libzip-dev libsamplerate0-dev libespeak-ng-dev
  sqlite3 libsqlite3-dev libpq-dev postgresql sox espeak-ng xdg-utils desktop-file-utils appstream
  libre-dev librem-dev libssl-dev openssl qtkeychain-qt6-dev sip-tester
  libphonenumber-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VORALIN_CMAKE_ARGS:-} >/dev/null
cmake --build build -j"$(nproc)"
