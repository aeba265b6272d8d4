#!/usr/bin/env bash
# corvan-stress through a proxy that breaks the connection of every 40th
# COMMIT after the server got it: each such posting is in doubt for its
# worker, which must find it by its key (posted) and report it; the checker
# must find every one of them exactly once in the ledger and no violation.
# The server engine's only (the embedded engine has no connection to lose).
set -uo pipefail
bin="${CORVAN_BUILD_DIR:?}/corvan-stress"
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${CORVAN_TEST_ENGINE:-sqlite}" != postgresql ]; then
  echo "test_stress_indoubt: a connection to lose needs the server engine; skipped"
  exit 77
fi
pg="${CORVAN_TEST_PG:?CORVAN_TEST_PG is not set}"
name="corvan_indoubt_$$"
psql "$pg" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE \"$name\"" >/dev/null || { echo "FAIL: cannot create $name"; exit 1; }
port="$(python3 -c 'import sys, urllib.parse; print(urllib.parse.urlsplit(sys.argv[1]).port)' "$pg")"
tmp="$(mktemp -d)"
mkfifo "$tmp/keep"
exec 3<>"$tmp/keep"   # the proxy's standard input: it ends when this closes
python3 "$here/cut_commit_proxy.py" "$port" 40 <&3 >"$tmp/proxy.port" 2>"$tmp/proxy.err" &
proxy=$!
cleanup() {
  exec 3>&-
  kill "$proxy" 2>/dev/null; wait "$proxy" 2>/dev/null
  psql "$pg" -qX -c "DROP DATABASE IF EXISTS \"$name\" WITH (FORCE)" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
for try in $(seq 1 50); do [ -s "$tmp/proxy.port" ] && break; sleep 0.1; done
[ -s "$tmp/proxy.port" ] || { echo "FAIL: the proxy did not start: $(cat "$tmp/proxy.err")"; exit 1; }
location="postgresql://postgres@127.0.0.1:$(cat "$tmp/proxy.port")/$name?sslmode=disable"

timeout 300 "$bin" "$location" --mode plain --workers 6 --seconds 12 >"$tmp/out" 2>&1
rc=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -eq 0 ] || fail "corvan-stress exited $rc"
grep -Eq '^[0-9]+ operations, [0-9]+ refusals, 0 kills, 0 violations$' "$tmp/out" || fail "not a clean run"
line="$(grep -E '^in doubt: ' "$tmp/out")"
posted="$(sed -n 's/^in doubt: [0-9]* (.*posted \([0-9]*\).*/\1/p' <<<"$line")"
[ -n "$posted" ] && [ "$posted" -ge 1 ] || fail "no posting was in doubt and found posted: ${line:-no in-doubt line}"
grep -Eq '^note: posting keys: [0-9]+, each with its posting$' "$tmp/out" || fail "the posting keys were not all matched"
if [ "$failures" -gt 0 ]; then
  cat "$tmp/out"
  exit 1
fi
echo "$line"
echo "stress through a cutting proxy passed"
