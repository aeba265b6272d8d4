#!/usr/bin/env bash
# corvan-stress through a proxy that does to every 25th COMMIT what real
# networks and servers do, in turn: cuts the connection after the server got
# it, cuts the client and delivers the COMMIT 0.1-0.7 s late, cuts the client
# and never delivers it, holds its answer for ever with the connection up.
# Each such posting is in doubt for its worker, which must find out its true
# outcome by its key (after ending the session that sent it) and report it;
# the checker must find every posting told posted exactly once in the ledger,
# none told absent, no violation, and no posting left unknown. The server
# engine's only (the embedded engine has no connection to lose).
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
python3 "$here/cut_commit_proxy.py" "$port" 25 cut,late,never,hold <&3 >"$tmp/proxy.port" 2>"$tmp/proxy.err" &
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

# A held answer is given up after 2 s (the terminals' setting).
timeout 300 "$bin" "$location" --mode plain --workers 6 --seconds 15 --answer-seconds 2 >"$tmp/out" 2>&1
rc=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -eq 0 ] || fail "corvan-stress exited $rc"
grep -Eq '^[0-9]+ operations, [0-9]+ refusals, 0 kills, 0 violations$' "$tmp/out" || fail "not a clean run"
line="$(grep -E '^in doubt: ' "$tmp/out")"
count() { sed -n "s/^in doubt: [0-9]* (.*$1 \([0-9]*\).*/\1/p" <<<"$line"; }
posted="$(count posted)"; absent="$(count absent)"; unknown="$(count unknown)"
[ -n "$posted" ] && [ "$posted" -ge 1 ] || fail "no posting was in doubt and found posted: ${line:-no in-doubt line}"
[ -n "$absent" ] && [ "$absent" -ge 1 ] || fail "no posting was in doubt and found absent: ${line:-no in-doubt line}"
[ -z "$unknown" ] || [ "$unknown" -eq 0 ] || fail "postings left unknown although the server answered: $line"
fired=""
for fault in cut late never hold; do
  n="$(grep -c "^fired $fault\$" "$tmp/proxy.err")"
  fired="$fired $fault $n"
  [ "$n" -ge 1 ] || fail "the proxy's fault $fault never fired"
done
grep -Eq '^note: posting keys: [0-9]+, each with its posting$' "$tmp/out" || fail "the posting keys were not all matched"
if [ "$failures" -gt 0 ]; then
  cat "$tmp/out"
  exit 1
fi
echo "$line"
grep -E '^in doubt by kind: ' "$tmp/out"
echo "proxy fired:$fired"
echo "stress through a faulty proxy passed"
