#!/usr/bin/env bash
# Terminals on separate hosts under network faults, on this one machine (root
# only: network namespaces). Makes N namespaces ("hosts"), each with a tap
# device on a virtual switch of its own (vde_switch), and links every host's
# switch to the server's switch through a wirefilter that adds delay and
# jitter; starts a throwaway PostgreSQL server listening on the server's tap
# (a private 10.x network); runs corvan-stress with its workers spread over
# the hosts (kill mode included); and meanwhile cuts hosts off the network for
# a while (their device goes down: every packet is dropped, as with a pulled
# cable), a bounded number of times. Everything it made is removed at the
# end, also when the run fails.
#
#   scripts/stress-hosts.sh [--hosts N] [--workers W] [--seconds S] [--kills K]
#                           [--partitions P] [--delay MS] [--jitter MS] [--build DIR]
#
# Prints corvan-stress's report, then the partitions made; ends with its exit
# code (0: no violation).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
hosts=3 workers=9 seconds=60 kills=20 partitions=8 delay=5 jitter=2 build="$root/build"
usage="usage: $0 [--hosts N] [--workers W] [--seconds S] [--kills K] [--partitions P] [--delay MS] [--jitter MS] [--build DIR]"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  case "$1" in
    --hosts) hosts="$2" ;;
    --workers) workers="$2" ;;
    --seconds) seconds="$2" ;;
    --kills) kills="$2" ;;
    --partitions) partitions="$2" ;;
    --delay) delay="$2" ;;
    --jitter) jitter="$2" ;;
    --build) build="$2" ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift 2
done
for n in "$hosts" "$workers" "$seconds" "$kills" "$partitions" "$delay" "$jitter"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "stress-hosts: not a number: $n" >&2; exit 2; }
done
[ "$hosts" -ge 1 ] && [ "$hosts" -le 20 ] || { echo "stress-hosts: 1 to 20 hosts" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "stress-hosts: network namespaces need root" >&2; exit 2; }
for tool in ip vde_switch vde_plug vde_plug2tap wirefilter dpipe psql; do
  command -v "$tool" >/dev/null || { echo "stress-hosts: $tool missing (scripts/install-deps.sh test)" >&2; exit 2; }
done
stress="$build/corvan-stress"
[ -x "$stress" ] || { echo "stress-hosts: $stress missing (scripts/build.sh corvan-stress)" >&2; exit 2; }

# Short names (interfaces take 15 characters) that another run does not use.
tag="cv$(( $$ % 10000 ))"
net="10.213.$(( $$ % 250 + 1 ))"
work="$(mktemp -d /tmp/corvan-hosts.XXXXXX)"
pgdir="$(mktemp -d /tmp/corvan-hosts-pg.XXXXXX)"   # handed to the server's account
partitioner=""
links=()

cleanup() {
  if [ -n "$partitioner" ]; then
    kill "$partitioner" 2>/dev/null || true
    wait "$partitioner" 2>/dev/null || true
  fi
  "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
  for pid in "${links[@]}"; do kill "$pid" 2>/dev/null || true; done
  for f in "$work"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  for ((k = 0; k < hosts; k++)); do ip netns del "${tag}h$k" 2>/dev/null || true; done
  ip link del "${tag}srv" 2>/dev/null || true
  rm -rf "$work" "$pgdir"
}
trap cleanup EXIT
trap 'exit 143' INT TERM   # the EXIT trap cleans up after a signal too

# The server's switch, and its device in this namespace.
vde_switch -d -s "$work/server.ctl" -p "$work/server.pid" -t "${tag}srv" -M "$work/server.mgmt" >/dev/null
for try in $(seq 1 50); do
  ip link show "${tag}srv" >/dev/null 2>&1 && break
  sleep 0.1
done
ip addr add "$net.1/24" dev "${tag}srv"
ip link set "${tag}srv" up
for ((k = 0; k < hosts; k++)); do
  ns="${tag}h$k"
  ip netns add "$ns"
  vde_switch -d -s "$work/h$k.ctl" -p "$work/h$k.pid" -M "$work/h$k.mgmt" >/dev/null
  for try in $(seq 1 50); do
    [ -S "$work/h$k.ctl/ctl" ] && break
    sleep 0.1
  done
  ip netns exec "$ns" vde_plug2tap -d -s "$work/h$k.ctl" -P "$work/tap$k.pid" "${tag}t$k"
  # The daemon makes its device a moment after it returns.
  for try in $(seq 1 50); do
    ip -n "$ns" link show "${tag}t$k" >/dev/null 2>&1 && break
    sleep 0.1
  done
  ip -n "$ns" addr add "$net.$((10 + k))/24" dev "${tag}t$k"
  ip -n "$ns" link set "${tag}t$k" up
  ip -n "$ns" link set lo up
  # The cable between the host and the server: delay ± jitter each way.
  dpipe vde_plug "$work/h$k.ctl" = wirefilter -d "$delay+$jitter" = vde_plug "$work/server.ctl" \
    >"$work/link$k.log" 2>&1 &
  links+=($!)
done

uri="$(CORVAN_PG_LISTEN="$net.1" "$root/scripts/pg-cluster.sh" start "$pgdir")"
port="$(cat "$pgdir/port")"
psql -q "$uri" -c 'CREATE DATABASE corvan_hosts' >/dev/null
location="postgresql://postgres@$net.1:$port/corvan_hosts"
# Every host reaches the server before the run begins (the links take a
# moment to come up).
for ((k = 0; k < hosts; k++)); do
  reached=0
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if ip netns exec "${tag}h$k" psql -q "$location?connect_timeout=2" -c 'SELECT 1' >/dev/null 2>&1; then
      reached=1; break
    fi
    sleep 0.5
  done
  [ "$reached" = 1 ] || { echo "stress-hosts: host $k cannot reach the server" >&2; exit 1; }
done

# Partitions: a host loses its network for 3 to 20 s (past the terminals' TCP
# user timeout of 15 s now and then), then gets it back; a few seconds pass
# between two of them.
(
  for ((i = 1; i <= partitions; i++)); do
    sleep $(( 2 + RANDOM % 4 )) & wait $!
    k=$(( RANDOM % hosts ))
    length=$(( 3 + RANDOM % 18 ))
    echo "partition $i: host $k off the network for $length s" >>"$work/partitions.log"
    ip -n "${tag}h$k" link set "${tag}t$k" down
    sleep "$length" & wait $!
    ip -n "${tag}h$k" link set "${tag}t$k" up
  done
) &
partitioner=$!

set +e
echo "stress-hosts: $hosts hosts ${tag}h0… on $net.0/24 (links ${delay}±${jitter} ms each way), server $location" >&2
"$stress" "$location" --mode both --workers "$workers" --seconds "$seconds" --kills "$kills" \
  --hosts "$hosts" --netns "${tag}h"
rc=$?
set -e
kill "$partitioner" 2>/dev/null || true
wait "$partitioner" 2>/dev/null || true
partitioner=""
made="$(grep -c '^partition' "$work/partitions.log" 2>/dev/null || true)"
echo "stress-hosts: $hosts hosts, ${made:-0} partitions:"
sed 's/^/  /' "$work/partitions.log" 2>/dev/null || true
exit "$rc"
