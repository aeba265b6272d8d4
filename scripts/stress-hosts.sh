#!/usr/bin/env bash
# Terminals on separate hosts under network faults, on this one machine (root
# only: network namespaces). Makes N namespaces ("hosts"), each linked by a
# veth pair to a bridge that carries a private 10.x network; starts a
# throwaway PostgreSQL server listening on the bridge; runs corvan-stress with
# its workers spread over the hosts (kill mode included); and meanwhile cuts
# hosts off the network for a while (their link goes down: every packet is
# dropped, as with a pulled cable), a bounded number of times. Everything it
# made is removed at the end, also when the run fails.
#
#   scripts/stress-hosts.sh [--hosts N] [--workers W] [--seconds S] [--kills K]
#                           [--partitions P] [--build DIR]
#
# Prints corvan-stress's report, then the partitions made; ends with its exit
# code (0: no violation).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
hosts=3 workers=9 seconds=60 kills=20 partitions=8 build="$root/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --hosts) hosts="$2"; shift 2 ;;
    --workers) workers="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --kills) kills="$2"; shift 2 ;;
    --partitions) partitions="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    *) echo "usage: $0 [--hosts N] [--workers W] [--seconds S] [--kills K] [--partitions P] [--build DIR]" >&2; exit 2 ;;
  esac
done
for n in "$hosts" "$workers" "$seconds" "$kills" "$partitions"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "stress-hosts: not a number: $n" >&2; exit 2; }
done
[ "$hosts" -ge 1 ] && [ "$hosts" -le 20 ] || { echo "stress-hosts: 1 to 20 hosts" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "stress-hosts: network namespaces need root" >&2; exit 2; }
stress="$build/corvan-stress"
[ -x "$stress" ] || { echo "stress-hosts: $stress missing (scripts/build.sh corvan-stress)" >&2; exit 2; }

# Short names (interfaces take 15 characters) that another run does not use.
tag="cv$(( $$ % 10000 ))"
net="10.213.$(( $$ % 250 + 1 ))"
bridge="${tag}br"
work="$(mktemp -d /tmp/corvan-hosts.XXXXXX)"
pgdir="$(mktemp -d /tmp/corvan-hosts-pg.XXXXXX)"   # handed to the server's account
partitioner=""

cleanup() {
  if [ -n "$partitioner" ]; then
    kill "$partitioner" 2>/dev/null || true
    wait "$partitioner" 2>/dev/null || true
  fi
  "$root/scripts/pg-cluster.sh" stop "$pgdir" || true
  rm -rf "$pgdir"
  for ((k = 0; k < hosts; k++)); do
    ip link del "${tag}p$k" 2>/dev/null || true
    ip netns del "${tag}h$k" 2>/dev/null || true
  done
  ip link del "$bridge" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ip link add "$bridge" type bridge
ip addr add "$net.1/24" dev "$bridge"
ip link set "$bridge" up
for ((k = 0; k < hosts; k++)); do
  ns="${tag}h$k"
  ip netns add "$ns"
  ip link add "${tag}p$k" type veth peer name eth0 netns "$ns"
  ip link set "${tag}p$k" master "$bridge" up
  ip -n "$ns" addr add "$net.$((10 + k))/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
done

uri="$(CORVAN_PG_LISTEN="$net.1" "$root/scripts/pg-cluster.sh" start "$pgdir")"
port="$(cat "$pgdir/port")"
psql -q "$uri" -c 'CREATE DATABASE corvan_hosts' >/dev/null
location="postgresql://postgres@$net.1:$port/corvan_hosts"
# Every host reaches the server over the bridge before the run begins.
for ((k = 0; k < hosts; k++)); do
  ip netns exec "${tag}h$k" psql -q "$location" -c 'SELECT 1' >/dev/null \
    || { echo "stress-hosts: host $k cannot reach the server" >&2; exit 1; }
done

# Partitions: a host loses its link for 3 to 20 s (past the terminals' TCP
# user timeout of 15 s now and then), then gets it back; a few seconds pass
# between two of them.
(
  for ((i = 1; i <= partitions; i++)); do
    sleep $(( 2 + RANDOM % 4 )) & wait $!
    k=$(( RANDOM % hosts ))
    length=$(( 3 + RANDOM % 18 ))
    echo "partition $i: host $k off the network for $length s" >>"$work/partitions.log"
    ip link set "${tag}p$k" down
    sleep "$length" & wait $!
    ip link set "${tag}p$k" up
  done
) &
partitioner=$!

set +e
echo "stress-hosts: $hosts hosts on $net.0/24, server $location" >&2
"$stress" "$location" --mode both --workers "$workers" --seconds "$seconds" --kills "$kills" \
  --hosts "$hosts" --netns "${tag}h"
rc=$?
set -e
kill "$partitioner" 2>/dev/null || true
wait "$partitioner" 2>/dev/null || true
partitioner=""
for ((k = 0; k < hosts; k++)); do ip link set "${tag}p$k" up 2>/dev/null || true; done
made="$(grep -c '^partition' "$work/partitions.log" 2>/dev/null || echo 0)"
echo "stress-hosts: $hosts hosts, $made partitions:"
sed 's/^/  /' "$work/partitions.log" 2>/dev/null || true
exit "$rc"
