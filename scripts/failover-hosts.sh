#!/usr/bin/env bash
# The ledger on a high-availability PostgreSQL cluster (Patroni and etcd from
# Debian's packages, a synchronous standby, automatic failover) under the loss
# of its primary, on this one machine (root only: network namespaces).
#
# Every machine is a network namespace on one virtual switch (a Linux bridge
# in a namespace of its own): the database nodes db1..dbN (PostgreSQL and
# Patroni), the consensus store's host (etcd; etcd members also run on db1
# and db2, three in all, so that losing any one machine keeps a majority),
# and T terminal hosts, each behind a virtual cable with delay and jitter
# (vde2's wirefilter between two tap devices). The terminals find the primary
# by themselves: their location is postgresql:///?service=corvan, and the
# libpq service file names every database node with
# target_session_attrs=read-write.
#
# corvan-stress runs its workers on the terminal hosts (kill mode included)
# and, beside it, a keyed insert workload of its own (scripts/failover_tool.py)
# journals which COMMITs were acknowledged. Meanwhile the primary is lost F
# times, by turns: every process of its host killed at once (a crash; the
# host "boots" again a few seconds later) or its host cut off the network
# (the cable pulled; put back later). After each loss the script waits for
# another node to lead, brings the old primary back, and waits for it to
# rejoin as a streaming standby (pg_rewind). After a cut, a probe on the
# old primary's own host tries to write there: it must never be told its
# COMMIT succeeded.
#
# At the end the checker proves the ledger's invariants and the journals
# against the final primary, and again against the standby; the workload's
# check proves that no acknowledged COMMIT is lost. Both report the time from
# each loss to the first posting acknowledged afterwards (median, worst) and
# the postings per second before and after. Everything it made is removed at
# the end, also when the run fails.
#
#   scripts/failover-hosts.sh [--terminals T] [--workers W] [--failovers F] [--kills K]
#       [--db-nodes 2|3] [--delay MS] [--jitter MS] [--ttl S] [--loop-wait S]
#       [--retry-timeout S] [--down S] [--build DIR] [--keep DIR]
#
# --down S: how long a lost primary stays away (crashed, or off the network)
# before it comes back. --keep DIR copies the logs and journals there.
# Exit code: 0 when both checks found no violation, 1 otherwise, 2 when the
# run could not be made.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
terminals=3 workers=6 failovers=5 kills=10 dbnodes=2 delay=5 jitter=2
ttl=8 loopwait=2 retrytimeout=3 down=3 build="$root/build" keep=""
usage="usage: $0 [--terminals T] [--workers W] [--failovers F] [--kills K] [--db-nodes 2|3] [--delay MS] [--jitter MS] [--ttl S] [--loop-wait S] [--retry-timeout S] [--down S] [--build DIR] [--keep DIR]"
while [ $# -gt 0 ]; do
  [ "$1" = --help ] && { echo "$usage"; exit 0; }
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  case "$1" in
    --terminals) terminals="$2" ;;
    --workers) workers="$2" ;;
    --failovers) failovers="$2" ;;
    --kills) kills="$2" ;;
    --db-nodes) dbnodes="$2" ;;
    --delay) delay="$2" ;;
    --jitter) jitter="$2" ;;
    --ttl) ttl="$2" ;;
    --loop-wait) loopwait="$2" ;;
    --retry-timeout) retrytimeout="$2" ;;
    --down) down="$2" ;;
    --build) build="$2" ;;
    --keep) keep="$2" ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift 2
done
for n in "$terminals" "$workers" "$failovers" "$kills" "$dbnodes" "$delay" "$jitter" "$ttl" "$loopwait" \
         "$retrytimeout" "$down"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "failover-hosts: not a number: $n" >&2; exit 2; }
done
[ "$terminals" -ge 1 ] && [ "$terminals" -le 20 ] || { echo "failover-hosts: 1 to 20 terminal hosts" >&2; exit 2; }
[ "$dbnodes" -ge 2 ] && [ "$dbnodes" -le 3 ] || { echo "failover-hosts: 2 or 3 database nodes" >&2; exit 2; }
[ "$failovers" -le 40 ] || { echo "failover-hosts: at most 40 failovers" >&2; exit 2; }
# Patroni's rule for its timings: the leader's lock outlives a loop and two
# retries of the consensus store.
[ $((loopwait + 2 * retrytimeout)) -le "$ttl" ] || { echo "failover-hosts: --ttl must be at least loop-wait + 2 × retry-timeout" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "failover-hosts: network namespaces need root" >&2; exit 2; }
for tool in ip vde_switch wirefilter psql patroni etcd etcdctl python3 runuser; do
  command -v "$tool" >/dev/null || { echo "failover-hosts: $tool missing (scripts/install-deps.sh test)" >&2; exit 2; }
done
# Debian's interpreter, which has Debian's psycopg2 (another python3 may come
# first on the PATH).
py=python3
[ -x /usr/bin/python3 ] && py=/usr/bin/python3
"$py" -c 'import psycopg2' 2>/dev/null || { echo "failover-hosts: python3-psycopg2 missing (scripts/install-deps.sh test)" >&2; exit 2; }
stress="$build/corvan-stress"
[ -x "$stress" ] || { echo "failover-hosts: $stress missing (scripts/build.sh corvan-stress)" >&2; exit 2; }
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/pg_ctl" ] || { echo "failover-hosts: PostgreSQL server binaries not found" >&2; exit 2; }
tool="$root/scripts/failover_tool.py"

# Short names that another run does not use; the private network lives only
# inside this run's namespaces.
tag="fo$(( $$ % 10000 ))"
net="10.214.$(( $$ % 250 + 1 ))"
work="$(mktemp -d /tmp/corvan-failover.XXXXXX)"
chmod 0755 "$work"
events="$work/events.txt"
: >"$events"
faulter=""
stressrc=2
namespaces=()

ns_of() { echo "${tag}$1"; }
in_ns() { local ns; ns="$(ns_of "$1")"; shift; ip netns exec "$ns" "$@"; }
log() { echo "failover-hosts: $*" >&2; }

# Every process of a namespace, by id (the namespace's own list).
kill_namespace() {
  local ns="$1" pids
  pids="$(ip netns pids "$ns" 2>/dev/null || true)"
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null || true
  for try in $(seq 1 50); do
    [ -z "$(ip netns pids "$ns" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  return 0
}

cleanup() {
  set +e
  if [ -n "$faulter" ]; then
    kill "$faulter" 2>/dev/null
    wait "$faulter" 2>/dev/null
  fi
  for ns in "${namespaces[@]}"; do kill_namespace "$ns"; done
  # corvan-stress keeps its work folder (--keep) for the second check.
  local stresswork
  stresswork="$(sed -n 's/.*work folder \(.*\/corvan-stress-[^/ ]*\/\{0,1\}\)$/\1/p' "$work/stress.err" 2>/dev/null | head -n 1)"
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp -r "$work"/. "$keep"/ 2>/dev/null
    [ -n "$stresswork" ] && cp -r "$stresswork" "$keep/stress-work" 2>/dev/null
  fi
  [ -n "$stresswork" ] && rm -rf "$stresswork"
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' INT TERM   # the EXIT trap cleans up after a signal too

# ---------------------------------------------------------------- the network

add_ns() {
  ip netns add "$(ns_of "$1")"
  namespaces+=("$(ns_of "$1")")
  in_ns "$1" ip link set lo up
}
log "namespaces ${tag}* on $net.0/24, work folder $work"
add_ns net
in_ns net ip link add br0 type bridge
in_ns net ip link set br0 up

wait_for_link() {   # namespace device
  for try in $(seq 1 50); do
    in_ns "$1" ip link show "$2" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  log "device $2 did not appear"; return 1
}

# A host with address $net.$2, its cable ending in port v$2 of the switch's
# namespace: straight onto the bridge, or (with a delay) through a bridge of
# its own, a vde hub on tap a$2, a wirefilter and tap z$2 on the main bridge.
# The port the host hangs on is recorded as port_<host>.
declare -A port address
add_host() {   # name number delayed
  local name="$1" n="$2" delayed="$3"
  add_ns "$name"
  ip link add eth0 netns "$(ns_of "$name")" type veth peer name "v$n" netns "$(ns_of net)"
  in_ns "$name" ip addr add "$net.$n/24" dev eth0
  in_ns "$name" ip link set eth0 up
  address[$name]="$net.$n"
  if [ "$delayed" = 0 ] || [ "$delay" = 0 ]; then
    in_ns net ip link set "v$n" master br0
    in_ns net ip link set "v$n" up
    port[$name]="v$n"
    return
  fi
  in_ns net ip link add "b$n" type bridge
  in_ns net ip link set "b$n" up
  in_ns net ip link set "v$n" master "b$n"
  in_ns net ip link set "v$n" up
  mkdir -p "$work/sw$n"
  in_ns net vde_switch --daemon --hub --tap "a$n" --sock "$work/sw$n" -p "$work/sw$n.pid" \
    </dev/null >"$work/sw$n.log" 2>&1
  wait_for_link net "a$n"
  for try in $(seq 1 50); do [ -S "$work/sw$n/ctl" ] && break; sleep 0.1; done
  # wirefilter ends when its standard input does; "sleep infinity" keeps it open.
  in_ns net setsid -f sh -c "sleep infinity | exec wirefilter -v '$work/sw$n:tap://z$n' -d '$delay+$jitter'" \
    </dev/null >"$work/wf$n.log" 2>&1
  wait_for_link net "z$n"
  in_ns net ip link set "a$n" master "b$n"
  in_ns net ip link set "a$n" up
  in_ns net ip link set "z$n" master br0
  in_ns net ip link set "z$n" up
  port[$name]="z$n"
}

# A pulled cable: the host's port leaves the switch, its packets go nowhere
# (the host itself still sees its link up, as behind a dead switch port).
cut_host() { in_ns net ip link set "${port[$1]}" nomaster; }
mend_host() { in_ns net ip link set "${port[$1]}" master br0; }

dbs=()
for ((k = 1; k <= dbnodes; k++)); do add_host "db$k" "$k" 0; dbs+=("db$k"); done
add_host dcs 9 0
terms=()
for ((k = 0; k < terminals; k++)); do add_host "t$k" $((20 + k)) 1; terms+=("t$k"); done

# ---------------------------------------------------------------- etcd

etcd_hosts=(dcs db1 db2)
initial=""
for h in "${etcd_hosts[@]}"; do initial+="${initial:+,}$h=http://${address[$h]}:2380"; done
start_etcd() {   # host
  local h="$1" a="${address[$1]}"
  mkdir -p "$work/$h/etcd"
  in_ns "$h" setsid -f etcd --name "$h" --data-dir "$work/$h/etcd" \
    --listen-peer-urls "http://$a:2380" --initial-advertise-peer-urls "http://$a:2380" \
    --listen-client-urls "http://$a:2379,http://127.0.0.1:2379" --advertise-client-urls "http://$a:2379" \
    --initial-cluster "$initial" --initial-cluster-state new --initial-cluster-token "$tag" --enable-v2=true \
    </dev/null >>"$work/$h/etcd.log" 2>&1
}
for h in "${etcd_hosts[@]}"; do start_etcd "$h"; done
endpoints=""
for h in "${etcd_hosts[@]}"; do endpoints+="${endpoints:+,}http://${address[$h]}:2379"; done
healthy=0
for try in $(seq 1 100); do
  if in_ns dcs env ETCDCTL_API=3 etcdctl --endpoints "$endpoints" endpoint health >/dev/null 2>&1; then
    healthy=1; break
  fi
  sleep 0.2
done
[ "$healthy" = 1 ] || { log "etcd did not come up"; cat "$work"/*/etcd.log >&2; exit 2; }

# ---------------------------------------------------------------- Patroni and PostgreSQL

# Patroni talks to etcd through its v2 API (etcd 3.4 serves it with
# --enable-v2). Patroni 3.0.2's v3 client renews the leader key without a
# condition when its view of the store, which it reads from any member and
# may be stale, shows another holder: an old primary cut off with an etcd
# member of its own took the key back from the new primary 8 s after a
# failover here, and the postings acknowledged meanwhile were rewound away.
# The v2 client renews only a key that still holds its own name.
etcd_list=""
for h in "${etcd_hosts[@]}"; do etcd_list+="${etcd_list:+, }${address[$h]}:2379"; done
apis=()
for h in "${dbs[@]}"; do apis+=("$h=${address[$h]}:8008"); done
write_patroni_config() {   # host
  local h="$1" a="${address[$1]}" dir="$work/$1"
  mkdir -p "$dir/pg"
  chown postgres: "$dir" "$dir/pg"
  chmod 0700 "$dir/pg"
  cat >"$dir/patroni.yml" <<EOF
scope: corvan
namespace: /corvan/
name: $h
restapi:
  listen: $a:8008
  connect_address: $a:8008
etcd:
  hosts: [$etcd_list]
watchdog:
  mode: off
bootstrap:
  dcs:
    ttl: $ttl
    loop_wait: $loopwait
    retry_timeout: $retrytimeout
    maximum_lag_on_failover: 1048576
    synchronous_mode: true
    synchronous_mode_strict: true
    postgresql:
      use_pg_rewind: true
      use_slots: true
      parameters:
        synchronous_commit: "on"
        wal_log_hints: "on"
        max_connections: 200
        max_wal_senders: 10
        max_replication_slots: 10
        wal_keep_size: 256MB
        hot_standby: "on"
  initdb:
  - encoding: UTF8
  - locale: C.UTF-8
  - data-checksums
  pg_hba:
  - local all all trust
  - host all all 127.0.0.1/32 trust
  - host all all $net.0/24 trust
  - host replication all $net.0/24 trust
  - local replication all trust
postgresql:
  listen: $a,127.0.0.1:5432
  connect_address: $a:5432
  data_dir: $dir/pg/data
  bin_dir: $bindir
  pgpass: $dir/pgpass
  use_unix_socket: true
  authentication:
    superuser: {username: postgres, password: postgres}
    replication: {username: replicator, password: replicator}
    rewind: {username: rewinder, password: rewinder}
  parameters:
    unix_socket_directories: $dir
    fsync: "on"
EOF
  chown postgres: "$dir/patroni.yml"
}
start_patroni() {   # host
  in_ns "$1" setsid -f runuser -u postgres -- patroni "$work/$1/patroni.yml" </dev/null >>"$work/$1/patroni.log" 2>&1
}
for h in "${dbs[@]}"; do write_patroni_config "$h"; done
start_patroni db1
# The first node makes the cluster; the others copy it.
in_ns dcs "$py" "$tool" wait-leader --not none --timeout 90 "${apis[0]}" >/dev/null \
  || { log "db1 did not make the cluster"; tail -n 30 "$work/db1/patroni.log" >&2; exit 2; }
for h in "${dbs[@]:1}"; do start_patroni "$h"; done
primary="$(in_ns dcs "$py" "$tool" wait-healthy --members "$dbnodes" --timeout 120 "${apis[@]}")" \
  || { log "the cluster did not become healthy"; tail -n 20 "$work"/db*/patroni.log >&2; exit 2; }
log "cluster up: primary $primary, $dbnodes database nodes, etcd on ${etcd_hosts[*]}"

# ---------------------------------------------------------------- the terminals' location

hostlist="" portlist=""
for h in "${dbs[@]}"; do hostlist+="${hostlist:+,}${address[$h]}"; portlist+="${portlist:+,}5432"; done
cat >"$work/pg_service.conf" <<EOF
[corvan]
host=$hostlist
port=$portlist
dbname=corvan_ha
user=postgres
target_session_attrs=read-write
EOF
chmod 0644 "$work/pg_service.conf"
export PGSERVICEFILE="$work/pg_service.conf"
location="postgresql:///?service=corvan"
in_ns dcs psql -qX "host=${address[$primary]} user=postgres dbname=postgres" -c 'CREATE DATABASE corvan_ha' >/dev/null
# The keyed workload connects as the program does: a silent server is noticed
# by keepalives and the TCP user timeout within about 15 s.
workload_dsn="service=corvan connect_timeout=10 keepalives_idle=5 keepalives_interval=2 keepalives_count=3 tcp_user_timeout=15000"
for h in "${terms[@]}"; do
  in_ns "$h" psql -qX "service=corvan connect_timeout=5" -c 'SELECT 1' >/dev/null \
    || { log "terminal host $h cannot reach the primary"; exit 2; }
done

# ---------------------------------------------------------------- the faults

current_primary() {
  in_ns dcs "$py" "$tool" wait-leader --not none --timeout 60 "${apis[@]}" | cut -d' ' -f1
}

# One loss of the primary after the other, each waited out: a healthy
# cluster (the old primary back as a streaming standby) before the next.
run_faults() {
  local i p kind at leader back
  sleep 12 & wait $!
  for ((i = 1; i <= failovers; i++)); do
    p="$(in_ns dcs "$py" "$tool" wait-healthy --members "$dbnodes" --timeout 120 "${apis[@]}")" \
      || { echo "fault $i: the cluster is not healthy; no more faults" >>"$work/faults.log"; return; }
    sleep 4 & wait $!
    if [ $((i % 2)) = 1 ]; then kind=kill; else kind=cut; fi
    # The moment of the loss is taken once it is complete (every process
    # gone, or the cable out): a COMMIT acknowledged later came from elsewhere.
    if [ "$kind" = kill ]; then
      kill_namespace "$(ns_of "$p")"
      at="$(date +%s%3N)"
    else
      cut_host "$p"
      at="$(date +%s%3N)"
      # A write on the cut-off primary itself: never to be acknowledged.
      in_ns "$p" timeout $((ttl + 30)) "$py" "$tool" probe "host=$work/$p port=5432 user=postgres dbname=corvan_ha" \
        "$work/probe-$i.log" >/dev/null 2>&1 &
    fi
    echo "loss $at $p $kind" >>"$events"
    leader="$(in_ns dcs "$py" "$tool" wait-leader --not "$p" --timeout 90 "${apis[@]}")" \
      || { echo "fault $i: no new leader" >>"$work/faults.log"; }
    echo "fault $i: $kind of primary $p at $at; new leader ${leader:-none}" >>"$work/faults.log"
    [ -n "$leader" ] && echo "leader ${leader#* } ${leader%% *}" >>"$events"
    sleep "$down" & wait $!
    if [ "$kind" = kill ]; then
      [[ " ${etcd_hosts[*]} " == *" $p "* ]] && start_etcd "$p"
      start_patroni "$p"
    else
      mend_host "$p"
    fi
    back="$(date +%s%3N)"
    echo "back $back $p" >>"$events"
    wait
  done
}

# ---------------------------------------------------------------- the run

# The stress run lasts long enough for every failover and a quiet end.
seconds=$((20 + failovers * (ttl + down + 25) + 20))
stopfile="$work/workload.stop"
in_ns "${terms[0]}" "$py" "$tool" workload "$workload_dsn" "$work/workload.log" "$stopfile" --clients 2 \
  >"$work/workload.out" 2>&1 &
workload=$!
run_faults >"$work/faults.out" 2>&1 &
faulter=$!

log "$terminals terminal hosts (links ${delay}±${jitter} ms each way), location $location, $failovers failovers, run of $seconds s"
set +e
# The parent too runs on a host of the network (the consensus store's, which is
# never cut off): it prepares and checks the database.
# In the background and waited for, so that a signal ends the script at once.
in_ns dcs "$stress" "$location" --mode both --workers "$workers" --seconds "$seconds" --kills "$kills" \
  --hosts "$terminals" --netns "${tag}t" --keep --events "$events" >"$work/stress.out" 2>"$work/stress.err" &
wait $!
stressrc=$?
set -e
wait "$faulter" 2>/dev/null || true
faulter=""
touch "$stopfile"
# A client may hang on a COMMIT that a primary without a standby never
# answers: the workload gets 30 s to end, then it is killed (its journal is
# written line by line; an unanswered COMMIT counts as in doubt).
for try in $(seq 1 300); do
  kill -0 "$workload" 2>/dev/null || break
  sleep 0.1
done
kill "$workload" 2>/dev/null || true
wait "$workload" 2>/dev/null || true
stresswork="$(sed -n 's/.*work folder \(.*\)$/\1/p' "$work/stress.err" | head -n 1)"

cat "$work/stress.out"
echo "failover-hosts: faults:"
sed 's/^/  /' "$work/faults.log" 2>/dev/null || true
final="$(in_ns dcs "$py" "$tool" wait-healthy --members "$dbnodes" --timeout 120 "${apis[@]}" || true)"
echo "failover-hosts: final primary ${final:-none}"
rc=0
[ "$stressrc" = 0 ] || rc=1
# The same journals against a standby: every posting is on the second machine too.
standby=""
for h in "${dbs[@]}"; do [ "$h" != "$final" ] && [ -n "$final" ] && standby="$h" && break; done
if [ -n "$standby" ] && [ -n "$stresswork" ]; then
  sleep 2
  in_ns dcs "$stress" --check "postgresql://postgres@${address[$standby]}:5432/corvan_ha" --journals "$stresswork" \
    --events "$events" >"$work/standby-check.out" 2>&1
  standbyrc=$?
  echo "failover-hosts: the check again on the standby $standby: $(tail -n 1 "$work/standby-check.out")"
  grep -E '^(acknowledged|VIOLATION)' "$work/standby-check.out" | sed 's/^/  /' | head -n 20
  [ "$standbyrc" = 0 ] || rc=1
else
  echo "failover-hosts: no standby to check again"
  rc=1
fi
if [ -n "$final" ]; then
  in_ns "${terms[0]}" "$py" "$tool" check "$workload_dsn" "$events" "$work/workload.log" "$work"/probe-*.log \
    >"$work/workload-check.out" 2>&1 || rc=1
  sed 's/^/failover-hosts: /' "$work/workload-check.out"
else
  rc=1
fi
exit "$rc"
