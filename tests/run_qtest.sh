#!/usr/bin/env bash
# Runs one Qt Test executable for CTest. Qt Test ends with 0 when a function
# was skipped (QSKIP) and nothing failed, which CTest would show as "Passed";
# this ends with 77 then (the tests' SKIP_RETURN_CODE), so that a test that
# could not run everything shows as "Skipped". Failures keep their exit code.
set -uo pipefail

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 0 ] && grep -q '^SKIP   : ' "$log"; then
  echo "run_qtest: some functions were skipped (lines SKIP above); reported to CTest as skipped"
  exit 77
fi
exit "$rc"
