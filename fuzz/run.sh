#!/usr/bin/env bash
# Builds the fuzzers with clang into build-fuzz and runs each for a while.
#   fuzz/run.sh [seconds per target, default 180] [targets…]
# Needs clang and its runtime libraries (Debian: clang libclang-rt-14-dev);
# the normal build and the test suite do not.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(money ini_read ini_roundtrip month)
out="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$out" -G Ninja >/dev/null
cmake --build "$out"
for t in "${targets[@]}"; do
  mkdir -p "$out/work/$t" "$out/artifacts/$t"
  echo "== fuzz_$t for ${seconds}s"
  "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$t/" "$out/work/$t" "$root/fuzz/corpus/$t" 2>&1 \
    | grep -a -E '^(Done|stat::number_of_executed_units)|ERROR|fuzz:|round trip:|ini read:'
done
