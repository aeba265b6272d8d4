#!/usr/bin/env bash
# The tree built with clang 14 under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and the Qt tests of data/,
# ledger/, ui/, terminal/, backoffice/, app/ and tools/ run on it on both
# engines (a throwaway PostgreSQL server of its own, or the one CORVAN_TEST_PG
# names). The first fault ends its test with the report; CORVAN_TEST_NO_POSTGRESQL=1
# leaves the server out, as in scripts/test.sh.
#
# Leaks are looked for too: on the offscreen platform neither Qt nor
# fontconfig leaves an unreachable block behind in these tests (their caches
# stay reachable from globals, which LeakSanitizer does not count), so there
# is no suppression file; a leak reported here is the program's own.
# The script tests (under Xvfb, the package, the stress runs) stay in the
# plain build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-asan"
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVAN_WERROR=ON -DCORVAN_BUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$out" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
ctest_args=(--test-dir "$out" --output-on-failure -j"$(nproc)" --timeout 900
            -R '^(data|ledger|ui|terminal|backoffice|app|tools)/tst_')

if [ "${CORVAN_TEST_NO_POSTGRESQL:-}" = 1 ]; then
  echo "test-sanitizers.sh: CORVAN_TEST_NO_POSTGRESQL=1: the PostgreSQL tests are left out" >&2
  exec ctest "${ctest_args[@]}" -LE postgresql
fi
if [ -z "${CORVAN_TEST_PG:-}" ]; then
  pgdir="$(mktemp -d /tmp/corvan-pg-asan.XXXXXX)"
  cleanup() {
    "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
    rm -rf "$pgdir"
  }
  trap cleanup EXIT
  CORVAN_TEST_PG="$("$root/scripts/pg-cluster.sh" start "$pgdir")"
  export CORVAN_TEST_PG
fi
ctest "${ctest_args[@]}"
