#!/usr/bin/env bash
# Builds the fuzzers with clang 14 into build-fuzz and runs them side by side,
# each for a while on its seed corpus and what earlier runs found.
#   fuzz/run.sh [seconds per target, default 180] [targets…]
# Ends with 1 when a target crashed, broke one of its checks or hung on one
# input (more than 10 s); its report is printed and the input that did it is
# kept in build-fuzz/artifacts/<target>/ (rerun: build-fuzz/fuzz_<target> FILE).
# Needs clang and its runtime libraries (Debian: clang-14 libclang-rt-14-dev).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-180}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(money ini_read ini_roundtrip month)
out="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root/fuzz" -B "$out" -G Ninja >/dev/null
cmake --build "$out" -j"$(nproc)"

# fuzz_ini_roundtrip writes its file into the temporary folder.
mkdir -p "$out/tmp" "$out/logs"
export TMPDIR="$out/tmp"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/work/$t" "$out/artifacts/$t"
  "$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$t/" "$out/work/$t" "$root/fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "== fuzz_$t: $(grep -a -m1 '^Done' "$out/logs/$t.log")"
  else
    echo "== fuzz_$t FAILED (log: $out/logs/$t.log)"
    tail -n 60 "$out/logs/$t.log"
    failed+=("$t")
  fi
done
rm -rf "$out/tmp"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
