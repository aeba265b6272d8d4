#!/usr/bin/env bash
# Backups from a cluster: a primary and its synchronous hot standby on
# loopback (scripts/pg-cluster.sh start, standby). corvan-admin copy reads a
# complete, checked copy from either; both copies hold the same rows as the
# primary; a copy into the standby is refused (it takes no writes); and the
# back office's 数据库备份 runs with the program working on the standby
# (backoffice/tst_standby_backup, which skips without a standby).
set -uo pipefail
src="${CORVAN_SOURCE_DIR:?}"
build="${CORVAN_BUILD_DIR:?}"
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ ! -x "$bindir/pg_basebackup" ]; then
  echo "test_backup_standby: no PostgreSQL server binaries here; skipped"
  exit 77
fi
for tool in psql sqlite3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing"; exit 1; }
done
tmp="$(mktemp -d)"
chmod 0755 "$tmp"
cleanup() {
  "$src/scripts/pg-cluster.sh" stop "$tmp/standby" >/dev/null 2>&1
  "$src/scripts/pg-cluster.sh" stop "$tmp/primary" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

primary="$("$src/scripts/pg-cluster.sh" start "$tmp/primary")" || { echo "FAIL: no primary"; exit 1; }
standby="$("$src/scripts/pg-cluster.sh" standby "$tmp/standby" "$tmp/primary")" || { echo "FAIL: no standby"; exit 1; }
psql "$primary" -qX -v ON_ERROR_STOP=1 -c 'CREATE DATABASE corvan_backup' >/dev/null || { echo "FAIL: cannot create the database"; exit 1; }
p="${primary%/*}/corvan_backup"
s="${standby%/*}/corvan_backup"

# A ledger with some history: a short stress run on the primary.
timeout 120 "$build/corvan-stress" "$p" --mode plain --workers 3 --seconds 4 >"$tmp/stress.out" 2>&1 \
  || { fail "the stress run on the primary failed"; cat "$tmp/stress.out"; }
# Every COMMIT waited for the standby; it has applied them too once its
# replay position reaches the primary's.
lsn="$(psql "$p" -qXAt -c 'SELECT pg_current_wal_lsn()')"
caught=0
for try in $(seq 1 100); do
  [ "$(psql "$s" -qXAt -c "SELECT pg_last_wal_replay_lsn() >= '$lsn'::pg_lsn")" = t ] && { caught=1; break; }
  sleep 0.1
done
[ "$caught" = 1 ] || fail "the standby did not catch up"
[ "$(psql "$s" -qXAt -c 'SELECT pg_is_in_recovery()')" = t ] || fail "the standby is not a standby"

rows="$(psql "$p" -qXAt -c 'SELECT count(*) FROM "tblAccount"')"
[ "${rows:-0}" -gt 100 ] || fail "the stress run left only ${rows:-no} ledger rows"
dump() {   # the ledger of a copied file, row by row
  sqlite3 "$1" 'SELECT rowid, "CardID", "Momeny", "Action", coalesce("FlagCardID", ""), coalesce("LogInCount", ""), "date" FROM "tblAccount" ORDER BY rowid'
}
for from in primary standby; do
  location="$p"; [ "$from" = standby ] && location="$s"
  "$build/corvan-admin" copy "$location" "$tmp/$from.mdb" >"$tmp/copy-$from.out" 2>&1 \
    || { fail "corvan-admin copy from the $from failed: $(cat "$tmp/copy-$from.out")"; continue; }
  grep -q "^Copied [0-9]* members, $rows ledger rows and [0-9]* operators from " "$tmp/copy-$from.out" \
    || fail "the copy from the $from did not take all $rows rows: $(cat "$tmp/copy-$from.out")"
  "$build/corvan-stress" --check "$tmp/$from.mdb" >"$tmp/check-$from.out" 2>&1 \
    || fail "the copy from the $from does not pass the checker: $(grep VIOLATION "$tmp/check-$from.out" | head -5)"
done
if [ -f "$tmp/primary.mdb" ] && [ -f "$tmp/standby.mdb" ]; then
  cmp -s <(dump "$tmp/primary.mdb") <(dump "$tmp/standby.mdb") || fail "the two copies differ"
  [ "$(sqlite3 "$tmp/standby.mdb" 'SELECT sum("Momeny") FROM "tblAccount"')" = \
    "$(psql "$p" -qXAt -c 'SELECT sum("Momeny") FROM "tblAccount"')" ] || fail "the standby's copy does not sum as the primary"
fi

# The standby takes no copy: refused with the server's reason, nothing written.
psql "$primary" -qX -v ON_ERROR_STOP=1 -c 'CREATE DATABASE corvan_backup_empty' >/dev/null
sleep 0.5
"$build/corvan-admin" copy "$tmp/primary.mdb" "${standby%/*}/corvan_backup_empty" >"$tmp/into.out" 2>&1
[ $? -ne 0 ] || fail "a copy into the standby was not refused"
grep -Eq 'read-only|只读' "$tmp/into.out" || fail "the refusal does not say why: $(cat "$tmp/into.out")"

# The back office's backup with the program on the standby.
CORVAN_TEST_ENGINE=postgresql CORVAN_TEST_PG="$primary" CORVAN_TEST_PG_STANDBY="$standby" QT_QPA_PLATFORM=offscreen \
  timeout 120 "$build/tests/backoffice_tst_standby_backup" >"$tmp/menu.out" 2>&1
grep -q '^PASS   : tst_standby_backup::menuBackupOnTheStandby()' "$tmp/menu.out" \
  || { fail "数据库备份 on the standby"; cat "$tmp/menu.out"; }

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "copies from the primary and the standby: $rows ledger rows each, the same rows; 数据库备份 on the standby passed"
