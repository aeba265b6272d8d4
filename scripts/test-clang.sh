#!/usr/bin/env bash
# Builds the whole tree (program, tools, tests, benchmarks, fuzzers) with
# clang 14 into build-clang, warnings as errors, as scripts/build.sh builds
# it with gcc into build. Nothing is run from it: the sanitizer build
# (scripts/test-sanitizers.sh) runs the tests compiled by clang.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-clang"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVAN_WERROR=ON -DCORVAN_BUILD_FUZZERS=ON >/dev/null
cmake --build "$out" -j"$(nproc)"
