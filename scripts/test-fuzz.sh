#!/usr/bin/env bash
# The fuzzers for the test command: built with clang 14 (build-fuzz/) and run
# side by side for a few seconds each on their seed corpora; fails when one
# crashes or breaks a check (fuzz/run.sh prints the report and keeps the input).
# CORVAN_FUZZ_SECONDS sets the time per fuzzer (default 10).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
exec "$root/fuzz/run.sh" "${CORVAN_FUZZ_SECONDS:-10}"
