#!/usr/bin/env bash
# The tree built with clang 14 under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), and on it, on both engines (a
# throwaway PostgreSQL server of its own, or the one CORVAN_TEST_PG names):
# the Qt tests of data/, ledger/, ui/, terminal/, backoffice/, app/ and tools/
# and the stress runs (many processes of corvan-stress on one database).
# CORVAN_TEST_NO_POSTGRESQL=1 leaves the server out, as in scripts/test.sh.
#
# The first fault ends its process. Every instrumented process, also one that
# a test starts (corvan-admin, the stress workers), writes its report into
# build-asan/sanitizer-reports/; the script prints them and fails when there
# is one, whatever the test made of the process's end.
#
# Leaks are looked for too: on the offscreen platform neither Qt nor
# fontconfig leaves an unreachable block behind in these tests (their caches
# stay reachable from globals, which LeakSanitizer does not count), so there
# is no suppression file; a leak reported here is the program's own.
# The other script tests (under Xvfb, the package, terminals on separate
# hosts) stay in the plain build.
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

reports="$out/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
ctest_args=(--test-dir "$out" --output-on-failure -j"$(nproc)" --timeout 900
            -R '^((data|ledger|ui|terminal|backoffice|app|tools)/tst_|tools/test_stress(_indoubt)?(:|$))')

if [ "${CORVAN_TEST_NO_POSTGRESQL:-}" = 1 ]; then
  echo "test-sanitizers.sh: CORVAN_TEST_NO_POSTGRESQL=1: the PostgreSQL tests are left out" >&2
  ctest_args+=(-LE postgresql)
elif [ -z "${CORVAN_TEST_PG:-}" ]; then
  pgdir="$(mktemp -d /tmp/corvan-pg-asan.XXXXXX)"
  cleanup() {
    "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
    rm -rf "$pgdir"
  }
  trap cleanup EXIT
  CORVAN_TEST_PG="$("$root/scripts/pg-cluster.sh" start "$pgdir")"
  export CORVAN_TEST_PG
fi
rc=0
ctest "${ctest_args[@]}" || rc=$?
shopt -s nullglob
found=("$reports"/*)
for f in "${found[@]}"; do
  echo "== sanitizer report $f"
  cat "$f"
done
if [ ${#found[@]} -gt 0 ]; then
  echo "test-sanitizers.sh: ${#found[@]} sanitizer report(s) above" >&2
  exit 1
fi
exit "$rc"
