#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info): everything, or
# only the targets named (scripts/build.sh corvan corvan-admin). Arguments that
# begin with -D go to the configure step (scripts/test.sh passes
# -DCORVAN_WERROR=ON).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
defines=()
targets=()
for t in "$@"; do
  case "$t" in
    -D*) defines+=("$t") ;;
    *) targets+=(--target "$t") ;;
  esac
done
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${defines[@]}" >/dev/null
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
