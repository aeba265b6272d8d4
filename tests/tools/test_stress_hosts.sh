#!/usr/bin/env bash
# Terminals on separate hosts (network namespaces of this test's own, on a
# private 10.x network) under partitions and kills: a short run of
# scripts/stress-hosts.sh must end without violations, with the partitions
# made and the in-doubt count reported. Needs root, network namespaces and
# tap devices; skipped (77) where they are not available.
set -uo pipefail
src="${CORVAN_SOURCE_DIR:?}"
build="${CORVAN_BUILD_DIR:?}"
if [ "$(id -u)" -ne 0 ] || ! ip netns add corvan-probe-$$ 2>/dev/null; then
  echo "test_stress_hosts: needs root and network namespaces; skipped"
  exit 77
fi
ip netns del corvan-probe-$$
# The hosts' cables are tap devices of virtual switches.
if ! ip tuntap add dev cvprobe$$ mode tap 2>/dev/null; then
  echo "test_stress_hosts: no tap devices here (/dev/net/tun); skipped"
  exit 77
fi
ip link del cvprobe$$
command -v psql >/dev/null || { echo "test_stress_hosts: psql missing"; exit 1; }

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 240 "$src/scripts/stress-hosts.sh" --build "$build" --hosts 3 --workers 6 --seconds 24 --kills 6 \
  --partitions 3 >"$out" 2>&1
rc=$?
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
[ "$rc" -eq 0 ] || fail "stress-hosts exited $rc"
grep -Eq '^[0-9]+ operations, [0-9]+ refusals, 6 kills, 0 violations$' "$out" || fail "not a clean run: $(grep -E 'operations,' "$out")"
grep -Eq '^in doubt: [0-9]+' "$out" || fail "no in-doubt count reported"
grep -Eq '^stress-hosts: 3 hosts, [1-9][0-9]* partitions:' "$out" || fail "no partition was made"
# Nothing of the run is left behind.
tag="$(sed -n 's/^stress-hosts: [0-9]* hosts \(cv[0-9]*\)h0… on .*/\1/p' "$out" | head -n 1)"
[ -n "$tag" ] || fail "the run did not name its namespaces"
[ -n "$tag" ] && ip netns list | grep -q "^${tag}h[0-9]" && fail "namespaces left behind: $(ip netns list | tr '\n' ' ')"
[ -n "$tag" ] && ip -o link | grep -q ": ${tag}" && fail "devices left behind"
if [ "$failures" -gt 0 ]; then
  cat "$out"
  exit 1
fi
grep -E '^(in doubt|stress-hosts|  partition|[0-9]+ operations)' "$out"
echo "stress across hosts passed"
