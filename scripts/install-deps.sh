#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   scripts/install-deps.sh run    building and running the program
#   scripts/install-deps.sh test   the same, and the tools of the test suite
# Works as root or as a user with sudo; installs only what is missing.
set -euo pipefail

purpose="${1:-test}"

# Compilers and libraries for building (the program and its tests).
build=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  libxlsxwriter-dev libsodium-dev libsqlite3-dev libpq-dev
  zlib1g-dev                       # xlsxwriter.pc links -lz, and libxlsxwriter-dev does not bring it
  librsvg2-bin                     # renders the icon's PNG sizes
)
# What the program needs at run time (the Debian package depends on these too).
runtime=(
  libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins
  qt6-translations-l10n            # the toolkit's dialogs in Chinese
  fonts-noto-cjk fonts-arphic-ukai
  xdg-utils                        # finds the desktop's spreadsheet program
)
# Tools that only the tests (and the screenshot tour) use.
test=(
  xvfb xauth x11-utils imagemagick xdotool
  python3 python3-openpyxl
  at-spi2-core python3-pyatspi dbus-x11
  sqlite3
  postgresql postgresql-client     # the throwaway server the database tests run on too
  openssl                          # certificates of the tests' own TLS servers
  iproute2 vde2                    # network namespaces, virtual switches and cables: terminals on separate hosts
  patroni etcd-server etcd-client python3-psycopg2   # the high-availability cluster of the failover test
  libbenchmark-dev libgtest-dev
  dpkg-dev file                    # building the package (cpack finds the executables with file)
  desktop-file-utils appstream lintian    # checking the package
  mmdebstrap                       # a fresh Debian root for the test of the README's two commands
  clang-14 libclang-rt-14-dev      # the clang build, the fuzzers and the sanitizer build
  llvm-14                          # llvm-symbolizer: the sanitizers' reports name files and lines
)

case "$purpose" in
  run) packages=("${build[@]}" "${runtime[@]}") ;;
  test) packages=("${build[@]}" "${runtime[@]}" "${test[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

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
