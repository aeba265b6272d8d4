#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs the whole
# test suite headless: every database test on the embedded engine and again on
# a throwaway PostgreSQL server that this script starts (and stops, also when
# tests fail). CORVAN_TEST_NO_POSTGRESQL=1 leaves the server and its tests out
# (a local opt-out; the suite then says so).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" test
"$root/scripts/build.sh" -DCORVAN_WERROR=ON
for extra in clang fuzz sanitizers; do "$root/scripts/test-$extra.sh"; done   # clang 14, fuzzers, ASan+UBSan
export QT_QPA_PLATFORM=offscreen

ctest_args=(--test-dir "$root/build" --output-on-failure -j"$(nproc)" --timeout 900)
if [ "${CORVAN_TEST_NO_POSTGRESQL:-}" = 1 ]; then
  echo "test.sh: CORVAN_TEST_NO_POSTGRESQL=1: the PostgreSQL tests are left out" >&2
  exec ctest "${ctest_args[@]}" -LE postgresql
fi

pgdir="$(mktemp -d /tmp/corvan-pg.XXXXXX)"
cleanup() {
  "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
}
trap cleanup EXIT
CORVAN_TEST_PG="$("$root/scripts/pg-cluster.sh" start "$pgdir")"
export CORVAN_TEST_PG
echo "test.sh: PostgreSQL test server at $CORVAN_TEST_PG" >&2
ctest "${ctest_args[@]}"
