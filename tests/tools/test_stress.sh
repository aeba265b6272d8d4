#!/usr/bin/env bash
# corvan-stress against a fresh database: 8 workers for 20 s, then the same
# database with 30 workers killed at random moments; both must end without a
# violation. Writes that give up because another program kept the database
# locked are busy refusals, not violations. Then the checker must find
# violations planted in a small ledger, and rows removed from or added to a
# run's ledger (or its members changed) behind the workers' backs, and
# postings whose keys tell another outcome than their workers were told.
# With CORVAN_TEST_ENGINE=postgresql every database is a new one on the server
# that CORVAN_TEST_PG names, and the rows are planted with psql instead of the
# sqlite3 shell.
set -uo pipefail

bin="${CORVAN_BUILD_DIR:?CORVAN_BUILD_DIR is not set}/corvan-stress"
if [ ! -x "$bin" ]; then
  echo "FAIL: $bin is not built"
  exit 1
fi

tmp="$(mktemp -d)"
kept=()      # work folders the tool kept (a run with violations keeps its journals)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The engine's road: new_db NAME prints a new (not yet existing or empty)
# database location; sql DB runs the statements on stdin; sql1 DB STATEMENT
# prints the one value a query answers.
if [ "${CORVAN_TEST_ENGINE:-sqlite}" = postgresql ]; then
  pg="${CORVAN_TEST_PG:?CORVAN_TEST_PG is not set}"
  command -v psql >/dev/null || { echo "FAIL: psql is missing"; exit 1; }
  server="${pg%/*}"
  new_db() {
    local name="corvan_stress_$$_$1"
    psql "$pg" -qX -v ON_ERROR_STOP=1 -c "CREATE DATABASE \"$name\"" >/dev/null || { echo "FAIL: cannot create $name" >&2; return 1; }
    echo "$name" >>"$tmp/servers"   # (new_db runs in a subshell)
    echo "$server/$name"
  }
  sql() { psql "$1" -qX -v ON_ERROR_STOP=1 >/dev/null; }
  sql1() { psql "$1" -qXAt -v ON_ERROR_STOP=1 -c "$2"; }
  plant_trigger='CREATE FUNCTION planted_fn() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$;
CREATE TRIGGER planted AFTER INSERT ON "tblAccount" FOR EACH ROW EXECUTE FUNCTION planted_fn();'
else
  command -v sqlite3 >/dev/null || { echo "FAIL: sqlite3 is missing"; exit 1; }
  new_db() { echo "$tmp/$1.db"; }
  sql() { sqlite3 "$1"; }
  sql1() { sqlite3 "$1" "$2"; }
  plant_trigger='CREATE TRIGGER planted AFTER INSERT ON "tblAccount" BEGIN SELECT 1; END;'
fi
cleanup() {
  if [ -f "$tmp/servers" ]; then
    while read -r name; do
      psql "$pg" -qX -c "DROP DATABASE IF EXISTS \"$name\" WITH (FORCE)" >/dev/null 2>&1
    done <"$tmp/servers"
  fi
  rm -rf "$tmp" "${kept[@]}"
}
trap cleanup EXIT

summary_re='^([0-9]+) operations, ([0-9]+) refusals, ([0-9]+) kills, ([0-9]+) violations$'

# Runs corvan-stress with the arguments; leaves its output in $out, the last
# line's numbers in ops/refusals/kills/violations and the exit code in $rc.
run_stress() {
  local name="$1"; shift
  "$bin" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
  rc=$?
  out="$(cat "$tmp/$name.out")"
  local folder
  folder="$(sed -n 's/^journals kept in //p' "$tmp/$name.out")"
  [ -n "$folder" ] && kept+=("$folder")
  local last
  last="$(tail -n 1 "$tmp/$name.out")"
  if [[ "$last" =~ $summary_re ]]; then
    ops="${BASH_REMATCH[1]}"; refusals="${BASH_REMATCH[2]}"
    kills="${BASH_REMATCH[3]}"; violations="${BASH_REMATCH[4]}"
  else
    ops=-1; refusals=-1; kills=-1; violations=-1
    fail "$name: last line is not the summary: $last"
  fi
  echo "$name: $last (exit $rc)"
}

show() {
  grep -E '^(VIOLATION|    rowid|journal:|refusals:|FATAL)' "$tmp/$1.out" | head -60
  tail -n 5 "$tmp/$1.err"
}

db="$(new_db stress)" || exit 1

# --- plain mode on a database the tool creates --------------------------------
run_stress plain "$db" --mode plain --workers 8 --seconds 20 --seed 7
[ "$rc" -eq 0 ] || { fail "plain mode exited $rc"; show plain; }
[ "$violations" = 0 ] || fail "plain mode found $violations violations"
[ "$ops" -gt 1000 ] || fail "plain mode made only $ops operations"
[ "$refusals" -gt 0 ] || fail "plain mode saw no refusal at all"
[ "$kills" = 0 ] || fail "plain mode killed $kills workers"
grep -q '^corvan-stress: created ' "$tmp/plain.err" || fail "the database was not reported as created"
# Every kind of operation succeeded at least once, and the limits were reached.
for op in login withdraw transfer deposit pin; do
  grep -Eq "^successes: .*\b$op [1-9]" "$tmp/plain.out" || fail "no successful $op"
done
for kind in "withdraw balance" "withdraw day-limit" "withdraw session-limit" "transfer balance"; do
  grep -Eq "^refusals: .*$kind [1-9]" "$tmp/plain.out" || fail "no refusal '$kind'"
done
# The figures of the run: postings per second and the withdrawals' latency,
# the 99th percentile no less than the median.
perf_re='^performance: ([0-9]+) postings in ([0-9.]+) s, ([0-9.]+) postings/s; withdrawal check to commit \(([0-9]+)\): p50 ([0-9.]+) ms, p99 ([0-9.]+) ms$'
perf="$(grep '^performance: ' "$tmp/plain.out")"
if [[ "$perf" =~ $perf_re ]]; then
  [ "${BASH_REMATCH[1]}" -gt 0 ] && [ "${BASH_REMATCH[4]}" -gt 0 ] || fail "no postings or withdrawals measured: $perf"
  awk -v a="${BASH_REMATCH[5]}" -v b="${BASH_REMATCH[6]}" 'BEGIN { exit !(b >= a && b > 0) }' || fail "p99 below p50: $perf"
else
  fail "no performance line: $perf"
fi

# --- kill mode on the same (now existing) database ---------------------------
run_stress kill "$db" --mode kill --workers 8 --kills 30 --seconds 15 --seed 8
[ "$rc" -eq 0 ] || { fail "kill mode exited $rc"; show kill; }
[ "$violations" = 0 ] || fail "kill mode found $violations violations"
[ "$kills" = 30 ] || fail "kill mode killed $kills workers, not 30"
[ "$ops" -gt 500 ] || fail "kill mode made only $ops operations"
grep -q '^corvan-stress: created ' "$tmp/kill.err" && fail "the existing database was created again"

# --- another program keeps the database locked past the workers' wait --------
# The lock is held from before the tool starts until its run has ended (at
# most a minute), however slowly a loaded machine starts the workers.
# (On the server the other program locks the ledger table against writers;
# the workers' writes wait for it up to the session's lock timeout.)
if [ -n "${pg:-}" ]; then
  PGAPPNAME=corvan_test_holder psql "$db" -qX -v ON_ERROR_STOP=1 >"$tmp/holder.out" 2>&1 <<'SQL' &
BEGIN;
LOCK TABLE "tblAccount" IN EXCLUSIVE MODE;
SELECT pg_sleep(60);
ROLLBACK;
SQL
  holder=$!
  locked_sql="SELECT count(*) FROM pg_locks WHERE mode = 'ExclusiveLock' AND granted AND relation = '\"tblAccount\"'::regclass"
  for _ in $(seq 100); do [ "$(sql1 "$db" "$locked_sql")" = 1 ] && echo locked >>"$tmp/holder.out" && break; sleep 0.1; done
  release_holder() {
    sql1 "$db" "SELECT count(pg_cancel_backend(pid)) FROM pg_stat_activity WHERE application_name = 'corvan_test_holder'" >/dev/null
    wait "$holder"
  }
else
  command -v python3 >/dev/null || { echo "FAIL: python3 is missing"; exit 1; }
  python3 - "$db" >"$tmp/holder.out" 2>&1 <<'PY' &
import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
c.execute('BEGIN IMMEDIATE')
print('locked', flush=True)
time.sleep(60)
c.execute('ROLLBACK')
PY
  holder=$!
  for _ in $(seq 100); do grep -q locked "$tmp/holder.out" && break; sleep 0.1; done
  release_holder() { kill "$holder" 2>/dev/null; wait "$holder"; }
fi
grep -q locked "$tmp/holder.out" || fail "the other program did not take the lock: $(cat "$tmp/holder.out")"
start=$SECONDS
run_stress busy "$db" --mode plain --workers 4 --seconds 6 --seed 10
release_holder 2>/dev/null
[ $((SECONDS - start)) -lt 55 ] || fail "the busy run took $((SECONDS - start)) s: the lock may have ended before it"
[ "$rc" -eq 0 ] || { fail "the busy run exited $rc"; show busy; }
[ "$violations" = 0 ] || { fail "the busy run found $violations violations"; show busy; }
grep -Eq '^refusals: .*\b(withdraw|transfer|deposit|pin) busy [1-9]' "$tmp/busy.out" || { fail "no busy refusal counted"; show busy; }
grep -q 'worker-error' "$tmp/busy.out" && fail "a busy database was counted as a worker error"

# The database on its own still passes.
"$bin" --check "$db" >"$tmp/check.out" 2>&1 || { fail "--check of the run's database failed"; cat "$tmp/check.out" | head -40; }
grep -Eq '^[0-9]+ rows checked, 0 violations$' "$tmp/check.out" || fail "--check summary: $(tail -n 1 "$tmp/check.out")"

# --- planted violations ----------------------------------------------------------
fixture="$(new_db fixture)" || exit 1
run_stress fixture "$fixture" --mode plain --workers 1 --operations 0
[ "$rc" -eq 0 ] && [ "$violations" = 0 ] || fail "the empty run on the fixture failed"
u=10000   # Momeny holds ten-thousandths
sql "$fixture" <<SQL || fail "cannot plant the fixture rows"
INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", "LogInCount", "date") VALUES
 ('900000000000001', 1000*$u, '存入', NULL, NULL, '2024-03-01 09:00:00'),
 ('900000000000001', -300*$u, '转出', '900000000000002', 1, '2024-03-01 09:01:00'),
 ('900000000000003', 100*$u, '存入', NULL, NULL, '2024-03-01 09:00:00'),
 ('900000000000003', -200*$u, '取出', NULL, 1, '2024-03-01 09:02:00'),
 ('900000000000003', 500*$u, '存入', NULL, NULL, '2024-03-01 09:03:00'),
 ('900000000000004', 10000*$u, '存入', NULL, NULL, '2024-03-01 08:00:00'),
 ('900000000000004', -1000*$u, '取出', NULL, 1, '2024-03-01 10:00:00'),
 ('900000000000004', -1000*$u, '取出', NULL, 2, '2024-03-01 10:01:00'),
 ('900000000000004', -1000*$u, '取出', NULL, 3, '2024-03-01 10:02:00'),
 ('900000000000004', -1000*$u, '取出', NULL, 4, '2024-03-01 10:03:00'),
 ('900000000000004', -1000*$u, '取出', NULL, 5, '2024-03-01 10:04:00'),
 ('900000000000004', -1*$u, '取出', NULL, 6, '2024-03-01 23:59:59'),
 ('900000000000005', 10000*$u, '存入', NULL, NULL, '2024-03-01 08:00:00'),
 ('900000000000005', -1000*$u, '取出', NULL, 1, '2024-03-01 10:00:00'),
 ('900000000000005', -1000*$u, '取出', NULL, 2, '2024-03-01 10:01:00'),
 ('900000000000005', -1000*$u, '取出', NULL, 3, '2024-03-01 10:02:00'),
 ('900000000000005', -1000*$u, '取出', NULL, 4, '2024-03-01 10:03:00'),
 ('900000000000005', -1000*$u, '转出', '900000000000007', 5, '2024-03-01 10:04:00'),
 ('900000000000007', 1000*$u, '转入', '900000000000005', 5, '2024-03-01 10:04:00'),
 ('900000000000005', -50*$u, '取出', NULL, 6, '2024-03-02 00:00:00'),
 ('900000000000006', 2000*$u, '存入', NULL, NULL, '2024-03-01 08:00:00'),
 ('900000000000006', -600*$u, '取出', NULL, 7, '2024-03-01 11:00:00'),
 ('900000000000006', -401*$u, '取出', NULL, 7, '2024-03-01 11:01:00'),
 ('900000000000008', 2000*$u, '存入', NULL, NULL, '2024-03-01 08:00:00'),
 ('900000000000008', -600*$u, '取出', NULL, 7, '2024-03-01 11:00:00'),
 ('900000000000008', -400*$u, '取出', NULL, 7, '2024-03-01 11:01:00');
SQL
"$bin" --check "$fixture" >"$tmp/planted.out" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "--check of the planted fixture exited $rc, not 1"
expect() {
  grep -Eq "$1" "$tmp/planted.out" || fail "--check did not report: $2"
}
expect '^VIOLATION lone-transfer-out: .*900000000000001' "the lone 转出"
expect '^VIOLATION negative-balance: card 900000000000003: balance -100 ' "the negative running balance"
expect '^VIOLATION day-limit: card 900000000000004 on 2024-03-01: 5001 out' "5001 out in one day"
expect '^VIOLATION session-limit: card 900000000000006 session 7: 1001 withdrawn' "1001 in one session"
expect '^VIOLATION totals: ' "the transfers that do not cancel out"
expect '^VIOLATION withdraw-multiple: card 900000000000004: withdrawal of 1 is' "a withdrawal of 1"
expect '^VIOLATION withdraw-multiple: card 900000000000006: withdrawal of 401 is' "a withdrawal of 401"
# The rows involved are listed under each violation.
expect '^    rowid [0-9]+: CardID 900000000000006, Momeny -401, Action 取出' "the rows of the session violation"
# Exactly at the limits (card 5: 5000 in a day, 1000 in a session; card 8) is fine.
grep -E '^VIOLATION' "$tmp/planted.out" | grep -Eq '90000000000000(5|7|8)' && fail "a violation was reported for a card within the limits"
grep -q '^VIOLATION integrity' "$tmp/planted.out" && fail "integrity reported on a sound file"
grep -Eq '^[0-9]+ rows checked, 7 violations$' "$tmp/planted.out" || fail "planted summary: $(tail -n 1 "$tmp/planted.out")"
if [ "$failures" -gt 0 ]; then cat "$tmp/planted.out"; fi

# A second small ledger with what the later invariants forbid: a transfer
# whose two rows carry different moments, a card whose rows sum beyond the
# money range, a foreign trigger, one card number held by two members, a
# posting key whose posting is not in the ledger, and a card total changed
# behind the ledger's back.
fixture2="$(new_db fixture2)" || exit 1
run_stress fixture2 "$fixture2" --mode plain --workers 1 --operations 0
[ "$rc" -eq 0 ] && [ "$violations" = 0 ] || fail "the empty run on the second fixture failed"
sql "$fixture2" <<SQL || fail "cannot plant the second fixture"
INSERT INTO "tblAccount" ("CardID", "Momeny", "Action", "FlagCardID", "LogInCount", "date") VALUES
 ('910000000000001', 1000*$u, '存入', NULL, NULL, '2024-05-31 23:00:00'),
 ('910000000000001', -200*$u, '转出', '910000000000002', 3, '2024-05-31 23:59:59'),
 ('910000000000002', 200*$u, '转入', '910000000000001', 3, '2024-06-01 00:00:00'),
 ('910000000000001', -100*$u, '转出', '910000000000002', 3, '2024-06-01 08:00:00'),
 ('910000000000002', 100*$u, '转入', '910000000000001', 3, '2024-06-01 08:00:00'),
 ('910000000000003', 9223372036854775807, '存入', NULL, NULL, '2024-06-01 09:00:00'),
 ('910000000000003', 9223372036854775807, '存入', NULL, NULL, '2024-06-01 09:01:00'),
 ('910000000000003', -50*$u, '取出', NULL, 1, '2024-06-01 09:02:00');
INSERT INTO "CorvanPostings" ("Key", "Kind", "CardID", "Momeny", "Balance", "LogInCount") VALUES
 ('key-with-its-row', 'withdrawal', '910000000000003', -50*$u, 0, 1),
 ('key-without-row', 'withdrawal', '910000000000001', -70*$u, 0, 1);
UPDATE "CorvanCardTotals" SET "Low" = "Low" + 1 WHERE "CardID" = '910000000000002';
$plant_trigger
DROP INDEX "uxMemberCard";
INSERT INTO "tblMember" ("卡号", "名字") SELECT "卡号", '冒名' FROM "tblMember" ORDER BY "ID" LIMIT 1;
SQL
"$bin" --check "$fixture2" >"$tmp/planted2.out" 2>&1
[ $? -eq 1 ] || fail "--check of the second fixture did not fail"
expect2() {
  grep -Eq "$1" "$tmp/planted2.out" || fail "--check did not report: $2"
}
expect2 '^VIOLATION transfer-moment: 转出 of card 910000000000001 dated 2024-05-31 23:59:59, its 转入 on card 910000000000002 dated 2024-06-01 00:00:00' "the transfer across midnight"
expect2 '^VIOLATION balance-overflow: card 910000000000003: balance 1844674407370955.1614 after row [0-9]+ is beyond' "the balance beyond the range"
expect2 '^VIOLATION foreign-trigger: trigger "planted" on tblAccount' "the planted trigger"
expect2 '^VIOLATION card-shared: card 622700000000001 belongs to 2 members' "the card of two members"
expect2 '^VIOLATION posting-key: posting key key-without-row \(withdrawal, card 910000000000001, -70\) has no ledger row' "the key without its posting"
expect2 '^VIOLATION card-total: card 910000000000002: total kept 300.0001, its rows sum to 300' "the total changed behind the ledger's back"
grep -q 'posting key key-with-its-row' "$tmp/planted2.out" && fail "a key with its posting was reported"
grep -q 'card-total: card 91000000000000[13]' "$tmp/planted2.out" && fail "a right total was reported"
# The balance beyond the range is no bogus negative balance, and the transfer
# of one moment is fine.
grep -q '^VIOLATION negative-balance' "$tmp/planted2.out" && fail "the overflowing card was reported with a negative balance"
grep -Eq '^[0-9]+ rows checked, 6 violations$' "$tmp/planted2.out" || fail "second planted summary: $(tail -n 1 "$tmp/planted2.out")"
if [ "$failures" -gt 0 ]; then cat "$tmp/planted2.out"; fi

"$bin" --check "$tmp/does-not-exist.db" >/dev/null 2>&1
[ $? -eq 2 ] || fail "--check of a missing file did not exit 2"
[ -e "$tmp/does-not-exist.db" ] && fail "--check created a missing file"
if [ -n "${pg:-}" ]; then
  "$bin" --check "$server/corvan_stress_$$_missing" >/dev/null 2>&1
  [ $? -eq 2 ] || fail "--check of a missing server database did not exit 2"
fi

# --- the journals against rows changed behind the workers' backs ------------
jdb="$(new_db journal)" || exit 1
run_stress short "$jdb" --mode plain --workers 3 --seconds 3 --keep --seed 9
[ "$rc" -eq 0 ] || { fail "short run exited $rc"; show short; }
work="$(sed -n 's/.*work folder \(.*\)$/\1/p' "$tmp/short.err" | head -n 1)"
if [ -z "$work" ] || [ ! -f "$work/run.txt" ]; then
  fail "the kept work folder has no run.txt ($work)"
else
  kept+=("$work")
  "$bin" --check "$jdb" --journals "$work" >"$tmp/again.out" 2>&1 || fail "re-check with the journals failed"
  # One withdrawal the workers were told succeeded disappears; a deposit no
  # worker booked appears. Neither breaks an invariant of the ledger alone.
  sql "$jdb" <<<"DELETE FROM \"tblAccount\" WHERE rowid = (SELECT max(rowid) FROM \"tblAccount\" WHERE \"Action\" = '取出');
                  INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"ManagerID\") VALUES ('622700000000001', 50*$u, '存入', 'intruder');" \
    || fail "cannot change the journal database"
  "$bin" --check "$jdb" --journals "$work" >"$tmp/changed.out" 2>&1
  [ $? -eq 1 ] || fail "--check --journals did not fail on the changed ledger"
  grep -Eq '^VIOLATION missing-row: .*reported success, but no 取出 row' "$tmp/changed.out" || fail "the removed row was not missed"
  grep -Eq '^VIOLATION unreported-row: row of card 622700000000001' "$tmp/changed.out" || fail "the added row was not found out"
  # Without the journals only the posting key of the removed withdrawal
  # tells: it stands for a posting that is not in the ledger.
  "$bin" --check "$jdb" >"$tmp/changed-alone.out" 2>&1
  [ $? -eq 1 ] || fail "without journals the removed withdrawal's key was not found out"
  grep -Eq '^VIOLATION posting-key: posting key [0-9a-f-]+ \(withdrawal, card ' "$tmp/changed-alone.out" \
    || fail "the key of the removed withdrawal was not named"
  grep -Eq '^[0-9]+ rows checked, 1 violations$' "$tmp/changed-alone.out" \
    || fail "without journals more than the key was reported: $(tail -n 1 "$tmp/changed-alone.out")"

  # The run began with the members it found; a card with rows from then may
  # not go to another member: here its member is deleted (its rows stay) and
  # a new member gets the number, and another member moves to a new number.
  sql "$jdb" <<<"DELETE FROM \"tblAccount\" WHERE \"ManagerID\" = 'intruder';
                  DELETE FROM \"tblMember\" WHERE \"卡号\" = '622700000000002';
                  INSERT INTO \"tblMember\" (\"卡号\", \"名字\") VALUES ('622700000000002', '新会员');
                  UPDATE \"tblMember\" SET \"卡号\" = '622799999999999' WHERE \"卡号\" = '622700000000003';" \
    || fail "cannot change the members"
  "$bin" --check "$jdb" --journals "$work" >"$tmp/rebound.out" 2>&1
  [ $? -eq 1 ] || fail "--check --journals did not fail on the re-bound card"
  grep -Eq "^VIOLATION card-shared: card 622700000000002: its rows were member [0-9]+'s, the card now belongs to member [0-9]+" "$tmp/rebound.out" \
    || { fail "the re-bound card was not reported"; cat "$tmp/rebound.out"; }
  grep -Eq '^VIOLATION card-shared: member [0-9]+ moved from card 622700000000003 to 622799999999999, leaving its rows behind' "$tmp/rebound.out" \
    || { fail "the card number change was not reported"; cat "$tmp/rebound.out"; }
fi

# --- hand-written journals: what a kill may leave, and what it may not ----------
hdb="$(new_db hand)" || exit 1
run_stress hand "$hdb" --mode plain --workers 1 --operations 0
hw="$tmp/hand-work"
mkdir -p "$hw"
first="$(sql1 "$hdb" 'SELECT max(rowid) + 1 FROM "tblAccount"')"
c1=622700000000001; c2=622700000000002; c3=622700000000003; c4=622700000000004
printf 'first-rowid %s\nworker k1.log 0 1 1 0 9\nworker k2.log 1 2 1 0 9\nworker n3.log 2 3 0 0 0\nworker n4.log 3 4 0 0 0\n' \
  "$first" >"$hw/run.txt"
# k1 was killed during a withdrawal that got posted, k2 during a transfer that
# got posted (while it wrote its "ok" line); n3 and n4 ended normally.
printf 'start 0 1 1\nbegin login %s\nlogin %s 5\nbegin withdraw %s 100 5\n' $c1 $c1 $c1 >"$hw/k1.log"
printf 'start 1 2 2\nbegin login %s\nlogin %s 3\nbegin transfer %s 200 %s 3\nok transf' $c2 $c2 $c2 $c3 >"$hw/k2.log"
printf 'start 2 3 3\nbegin login %s\nlogin %s 1\nbegin withdraw %s 50 1\nok withdraw %s 50 1\nend\n' $c4 $c4 $c4 $c4 >"$hw/n3.log"
printf 'start 3 4 4\nbegin login %s\nlogin %s 6\nbegin withdraw %s 200 6\nok withdraw %s 200 6\nend\n' $c1 $c1 $c1 $c1 >"$hw/n4.log"
sql "$hdb" <<<"INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"FlagCardID\", \"LogInCount\") VALUES
  ('$c1', -100*$u, '取出', NULL, 5),
  ('$c2', -200*$u, '转出', '$c3', 3), ('$c3', 200*$u, '转入', '$c2', 3),
  ('$c4', -50*$u, '取出', NULL, 1), ('$c1', -200*$u, '取出', NULL, 6);" || fail "cannot plant the hand-made rows"
"$bin" --check "$hdb" --journals "$hw" >"$tmp/hand1.out" 2>&1
[ $? -eq 0 ] || { fail "rows of operations cut short by a kill were not accepted"; cat "$tmp/hand1.out"; }
# The withdrawal n4 was told about carries the number of k1's session instead.
sql "$hdb" <<<"UPDATE \"tblAccount\" SET \"LogInCount\" = 5 WHERE \"CardID\" = '$c1' AND \"LogInCount\" = 6;"
sed -i 's/ 6$/ 5/' "$hw/n4.log"
"$bin" --check "$hdb" --journals "$hw" >"$tmp/hand2.out" 2>&1
[ $? -eq 1 ] || fail "two logins posting under one session number passed"
grep -Eq "^VIOLATION session-reused: card $c1 session 5 posted by 2 logins: k1.log:3 .*n4.log:3 " "$tmp/hand2.out" \
  || { fail "the reused session number was not reported"; cat "$tmp/hand2.out"; }
[ "$(grep -c '^VIOLATION' "$tmp/hand2.out")" = 1 ] || { fail "more than the reused session reported"; cat "$tmp/hand2.out"; }
# A second withdrawal on card 1 that nobody was told about: a kill leaves one
# operation at most.
sql "$hdb" <<<"INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES ('$c1', -100*$u, '取出', 5);"
"$bin" --check "$hdb" --journals "$hw" >"$tmp/hand3.out" 2>&1
[ $? -eq 1 ] || fail "a second row of a killed operation passed"
[ "$(grep -c "^VIOLATION unreported-row: row of card $c1" "$tmp/hand3.out")" = 1 ] \
  || { fail "not exactly one unreported row"; cat "$tmp/hand3.out"; }

# --- hand-written journals: postings whose COMMIT went unanswered ------------
# One stayed unknown (its row may be there, once), one was found absent (no
# row may be there), one was found posted (its row must be there).
ddb="$(new_db doubt)" || exit 1
run_stress doubt "$ddb" --mode plain --workers 1 --operations 0
dw="$tmp/doubt-work"
mkdir -p "$dw"
first="$(sql1 "$ddb" 'SELECT max(rowid) + 1 FROM "tblAccount"')"
printf 'first-rowid %s\nworker d1.log 0 1 0 0 0\n' "$first" >"$dw/run.txt"
printf 'start 0 1 1\nbegin login %s\nlogin %s 7\n' $c1 $c1 >"$dw/d1.log"
printf 'begin withdraw %s 100 7\nindoubt withdraw k-unknown unknown\nunresolved withdraw k-unknown\n' $c1 >>"$dw/d1.log"
printf 'begin withdraw %s 50 7\nindoubt withdraw k-absent absent\nrefused withdraw in-doubt-absent\n' $c1 >>"$dw/d1.log"
printf 'begin withdraw %s 150 7\nindoubt withdraw k-posted posted\nok withdraw %s 150 7\nend\n' $c1 $c1 >>"$dw/d1.log"
sql "$ddb" <<<"INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES
  ('$c1', -100*$u, '取出', 7), ('$c1', -150*$u, '取出', 7);" || fail "cannot plant the in-doubt rows"
"$bin" --check "$ddb" --journals "$dw" >"$tmp/doubt1.out" 2>&1
[ $? -eq 0 ] || { fail "the rows of resolved and unresolved in-doubt postings were not accepted"; cat "$tmp/doubt1.out"; }
grep -q '^in doubt: 3 (absent 1, posted 1, unknown 1)$' "$tmp/doubt1.out" \
  || { fail "the in-doubt postings were not counted"; cat "$tmp/doubt1.out"; }
# The posting found absent has a row after all.
sql "$ddb" <<<"INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES ('$c1', -50*$u, '取出', 7);"
"$bin" --check "$ddb" --journals "$dw" >"$tmp/doubt2.out" 2>&1
[ $? -eq 1 ] || fail "a row of a posting found absent passed"
grep -Eq "^VIOLATION unreported-row: row of card $c1" "$tmp/doubt2.out" \
  || { fail "the row of the absent posting was not reported"; cat "$tmp/doubt2.out"; }

# --- hand-written journals: posting keys, and the postings around a loss ----
# A posting told success (its key in the ledger), one refused before its
# COMMIT (no key), one whose outcome the worker never learnt (no key), and a
# second success sent after a server was lost at 8000 ms. A second loss at
# 20000 ms has no posting after it.
kdb="$(new_db keys)" || exit 1
run_stress keys "$kdb" --mode plain --workers 1 --operations 0
kw="$tmp/keys-work"
mkdir -p "$kw"
first="$(sql1 "$kdb" 'SELECT max(rowid) + 1 FROM "tblAccount"')"
printf 'first-rowid %s\nworker k.log 0 1 0 0 0\n' "$first" >"$kw/run.txt"
{
  printf 'start 0 1 1\nbegin login %s\nlogin %s 7\n' $c1 $c1
  printf 'begin withdraw %s 100 7\nkey withdraw k-told-ok 1000\nok withdraw %s 100 7\nat withdraw 1500\n' $c1 $c1
  printf 'begin withdraw %s 50 7\nkey withdraw k-refused 2000\nrefused withdraw network\n' $c1
  printf 'begin withdraw %s 150 7\nkey withdraw k-unknown 3000\nindoubt withdraw k-unknown unknown\nunresolved withdraw k-unknown\n' $c1
  printf 'begin withdraw %s 200 7\nkey withdraw k-after-loss 9000\nok withdraw %s 200 7\nat withdraw 14000\nend\n' $c1 $c1
} >"$kw/k.log"
printf 'loss 8000 db1 kill\nleader 9500 db2\nloss 20000 db2 cut\n' >"$kw/events.txt"
sql "$kdb" <<<"INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES
  ('$c1', -100*$u, '取出', 7), ('$c1', -200*$u, '取出', 7);
INSERT INTO \"CorvanPostings\" (\"Key\", \"Kind\", \"CardID\", \"Momeny\", \"Balance\", \"LogInCount\") VALUES
  ('k-told-ok', 'withdrawal', '$c1', -100*$u, 0, 7), ('k-after-loss', 'withdrawal', '$c1', -200*$u, 0, 7);" \
  || fail "cannot plant the keyed rows"
"$bin" --check "$kdb" --journals "$kw" --events "$kw/events.txt" >"$tmp/keys1.out" 2>&1
[ $? -eq 0 ] || { fail "the keyed journal did not pass"; cat "$tmp/keys1.out"; }
expectk() {
  grep -Eq "$2" "$tmp/$1.out" || { fail "$1: not reported: $3"; cat "$tmp/$1.out"; }
}
expectk keys1 '^note: posting keys of the journals: 2 told posted \(0 not in the ledger\), 1 told not posted \(0 in the ledger\), 1 never learnt \(0 posted, 1 not\)$' "the keys by outcome"
expectk keys1 '^acknowledged postings lost: 0$' "no acknowledged posting lost"
expectk keys1 '^failover: loss of db1 \(kill\): first posting sent after it stood 6\.0 s after it; 0\.1 postings/s in the 10 s before, 0\.1 postings/s in the 10 s after$' "the time to the posting after the loss"
expectk keys1 '^failover: loss of db2 \(cut\): no posting after it' "the loss without a posting after it"
expectk keys1 '^failover: 2 losses, 1 with a posting after them; time to the first posting: median 6\.0 s, worst never$' "the summary of the losses"
# The key of a posting told success is gone from the ledger: acknowledged, lost.
sql "$kdb" <<<"DELETE FROM \"CorvanPostings\" WHERE \"Key\" = 'k-after-loss';"
"$bin" --check "$kdb" --journals "$kw" >"$tmp/keys2.out" 2>&1
[ $? -eq 1 ] || fail "a lost acknowledged posting passed"
expectk keys2 '^VIOLATION acknowledged-lost: k\.log:[0-9]+: told success, but posting key k-after-loss is not in the ledger$' "the lost posting"
expectk keys2 '^acknowledged postings lost: 1$' "the count of lost postings"
[ "$(grep -c '^VIOLATION' "$tmp/keys2.out")" = 1 ] || { fail "more than the lost key reported"; cat "$tmp/keys2.out"; }
# A posting its worker was told was refused has its key after all.
sql "$kdb" <<<"INSERT INTO \"CorvanPostings\" (\"Key\", \"Kind\", \"CardID\", \"Momeny\", \"Balance\", \"LogInCount\") VALUES
  ('k-after-loss', 'withdrawal', '$c1', -200*$u, 0, 7), ('k-refused', 'withdrawal', '$c1', -50*$u, 0, 7);
INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES ('$c1', -50*$u, '取出', 7);"
"$bin" --check "$kdb" --journals "$kw" >"$tmp/keys3.out" 2>&1
[ $? -eq 1 ] || fail "a refused posting with its key passed"
expectk keys3 '^VIOLATION absent-posted: k\.log:[0-9]+: told nothing was posted \(network\), but posting key k-refused is in the ledger$' "the refused posting's key"
# The posting never learnt about turns out posted: counted, no violation.
sql "$kdb" <<<"DELETE FROM \"CorvanPostings\" WHERE \"Key\" = 'k-refused'; DELETE FROM \"tblAccount\" WHERE \"Momeny\" = -50*$u;
INSERT INTO \"CorvanPostings\" (\"Key\", \"Kind\", \"CardID\", \"Momeny\", \"Balance\", \"LogInCount\") VALUES ('k-unknown', 'withdrawal', '$c1', -150*$u, 0, 7);
INSERT INTO \"tblAccount\" (\"CardID\", \"Momeny\", \"Action\", \"LogInCount\") VALUES ('$c1', -150*$u, '取出', 7);"
"$bin" --check "$kdb" --journals "$kw" >"$tmp/keys4.out" 2>&1
[ $? -eq 0 ] || { fail "a posting never learnt about that stood was a violation"; cat "$tmp/keys4.out"; }
expectk keys4 '1 never learnt \(1 posted, 0 not\)$' "the unknown posting found posted"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
# --- SIGTERM and SIGINT end every worker, then the run ----------------------
for sig in TERM INT; do
  db="$(new_db "signal_$sig")"
  "$bin" "$db" --mode plain --workers 4 --seconds 120 >"$tmp/signal.out" 2>"$tmp/signal.err" &
  runner=$!
  folder=""
  for try in $(seq 1 100); do
    folder="$(sed -n 's/.*work folder \(.*\)$/\1/p' "$tmp/signal.err")"
    [ -n "$folder" ] && [ "$(pgrep -f -c -- "--folder $folder")" -ge 4 ] && break
    sleep 0.1
  done
  [ -n "$folder" ] || fail "SIG$sig: the run never started: $(cat "$tmp/signal.err")"
  kill -"$sig" "$runner"
  started=$SECONDS
  wait "$runner"
  rc=$?
  expected=$((128 + $(kill -l "$sig")))
  [ "$rc" -eq "$expected" ] || fail "SIG$sig: corvan-stress exited $rc, not $expected"
  [ $((SECONDS - started)) -le 10 ] || fail "SIG$sig: the run took $((SECONDS - started)) s to end"
  grep -q "stopped by signal" "$tmp/signal.err" && grep -Eq "([0-9]+) of \1 workers ended" "$tmp/signal.err" \
    || fail "SIG$sig: did not say that every worker ended: $(cat "$tmp/signal.err")"
  if [ -n "$folder" ] && pgrep -f -- "--folder $folder" >/dev/null; then
    fail "SIG$sig: workers still running after the run ended"
    pkill -KILL -f -- "--folder $folder"
  fi
  [ -n "$folder" ] && kept+=("$folder")
done

echo "all stress checks passed"
