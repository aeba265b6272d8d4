#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Works as root or as a user with sudo; installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-base-dev-tools libpq-dev
  libxlsxwriter-dev libsodium-dev
  fonts-noto-cjk fonts-arphic-ukai
  xvfb xauth x11-utils imagemagick
  python3 python3-openpyxl
  libbenchmark-dev libgtest-dev
  at-spi2-core python3-pyatspi dbus-x11
  sqlite3 libsqlite3-dev xdg-utils xdotool
  postgresql postgresql-client
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
