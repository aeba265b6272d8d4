#!/usr/bin/env bash
# The ledger on a Patroni cluster (two database nodes, etcd, a synchronous
# standby) in network namespaces of this test's own, with terminals on hosts
# of their own: a short run of scripts/failover-hosts.sh loses the primary
# twice (its processes killed, then its host cut off the network); each time
# another node must take over by itself and the old primary must come back as
# its standby. The checker (on the final primary and again on the standby)
# and the keyed workload's check must find no violation and no acknowledged
# posting lost, and the cut-off primary must not acknowledge the probe's
# write. Needs root, network namespaces, tap devices, Patroni and etcd;
# skipped (77) where they are not available.
set -uo pipefail
src="${CORVAN_SOURCE_DIR:?}"
build="${CORVAN_BUILD_DIR:?}"
if [ "$(id -u)" -ne 0 ] || ! ip netns add corvan-probe-$$ 2>/dev/null; then
  echo "test_failover: needs root and network namespaces; skipped"
  exit 77
fi
ip netns del corvan-probe-$$
if ! ip tuntap add dev cvprobe$$ mode tap 2>/dev/null; then
  echo "test_failover: no tap devices here (/dev/net/tun); skipped"
  exit 77
fi
ip link del cvprobe$$
for tool in patroni etcd etcdctl psql; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool missing (scripts/install-deps.sh test)"; exit 1; }
done

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 420 "$src/scripts/failover-hosts.sh" --build "$build" --terminals 2 --workers 4 --failovers 2 --kills 4 \
  >"$out" 2>&1
rc=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -eq 0 ] || fail "failover-hosts exited $rc"
grep -Eq '^[0-9]+ operations, [0-9]+ refusals, 4 kills, 0 violations$' "$out" || fail "not a clean stress run: $(grep -E 'operations,' "$out")"
grep -q '^acknowledged postings lost: 0$' "$out" || fail "acknowledged postings lost: $(grep '^acknowledged postings lost' "$out")"
# Both losses were taken over by the other node, and the old primary came back.
[ "$(grep -Ec '^  fault [0-9]+: (kill|cut) of primary db[12] at [0-9]+; new leader db[12] [0-9]+$' "$out")" = 2 ] \
  || fail "not two failovers: $(grep '^  fault' "$out")"
grep -q '^failover: 2 losses, 2 with a posting after them' "$out" || fail "postings did not resume after each loss"
grep -Eq '^failover-hosts: final primary db[12]$' "$out" || fail "no healthy cluster at the end"
grep -Eq '^failover-hosts: the check again on the standby db[12]: [0-9]+ rows checked, 0 violations$' "$out" \
  || fail "the standby's check: $(grep 'check again' "$out")"
grep -Eq '^failover-hosts: workload: [1-9][0-9]* acknowledged, .*acknowledged COMMITs lost: 0$' "$out" \
  || fail "the workload: $(grep 'workload: [0-9]* acknowledged' "$out")"
grep -Eq '^failover-hosts: workload: 1 probes on a cut-off primary, acknowledged: 0, on the final primary: 0$' "$out" \
  || fail "the cut-off primary: $(grep 'probes on' "$out")"
grep -q '^failover-hosts: workload: 0 violations$' "$out" || fail "the workload's check found violations"
# Nothing of the run is left behind.
tag="$(sed -n 's/^failover-hosts: namespaces \(fo[0-9]*\)\*.*/\1/p' "$out" | head -n 1)"
[ -n "$tag" ] || fail "the run did not name its namespaces"
[ -n "$tag" ] && ip netns list | grep -q "^${tag}" && fail "namespaces left behind: $(ip netns list | tr '\n' ' ')"
if [ "$failures" -gt 0 ]; then
  cat "$out"
  exit 1
fi
grep -E '^(failover|  fault|acknowledged|in doubt|failover-hosts: (workload|the check))' "$out"
echo "failover across hosts passed"
