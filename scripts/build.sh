#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info). Arguments go to
# the configure step (scripts/test.sh passes -DCORVAN_WERROR=ON).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$root/build" -j"$(nproc)"
