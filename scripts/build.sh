#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info): everything, or
# only the targets named (scripts/build.sh corvan corvan-admin).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
