#!/usr/bin/env bash
# The README's two commands on a machine that has nothing yet. mmdebstrap
# makes a minimal Debian 12 root (variant minbase, and sudo) from Debian's
# package archive; the checkout is copied in for a user "newcomer" with sudo,
# who then runs, as the README says:
#   scripts/run.sh    until its first window shows (on an Xvfb display of this
#                     test, standing in for the desktop), then it is ended
#   scripts/test.sh   the whole suite, which must pass
# Both install what they miss through sudo, so a package missing from
# scripts/install-deps.sh fails here. The figures (times, disk, packages) and
# a picture of the first window go to $CORVAN_BUILD_DIR/fresh-machine/.
#
# Needs root (or sudo without a password) and the package archive; skipped
# (exit 77) with the reason otherwise. The test command inside the fresh root
# does not run this test again (CORVAN_IN_FRESH_ROOT=1 there).
set -uo pipefail

source_dir="${CORVAN_SOURCE_DIR:?CORVAN_SOURCE_DIR is not set}"
build="${CORVAN_BUILD_DIR:?CORVAN_BUILD_DIR is not set}"
# The whole run inside the root is bounded by this (seconds), below the
# test's own CTest timeout so that the root is always taken down here.
limit="${CORVAN_FRESH_LIMIT:-2400}"

if [ "${CORVAN_IN_FRESH_ROOT:-}" = 1 ]; then
  echo "SKIP: this is the test command inside a fresh root already; it makes no second one"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    exec sudo -n env CORVAN_SOURCE_DIR="$source_dir" CORVAN_BUILD_DIR="$build" CORVAN_FRESH_LIMIT="$limit" \
      bash "$0" "$@"
  fi
  echo "SKIP: making a Debian root needs root or sudo without a password"
  exit 77
fi
for tool in mmdebstrap unshare chroot Xvfb xauth mcookie xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh test installs it)"; exit 1; }
done

out="$build/fresh-machine"
rm -rf "$out"
mkdir -p "$out"
work="$(mktemp -d /tmp/corvan-fresh.XXXXXX)"
root="$work/root"
cleanup() {
  # The mounts lived in the namespace of the run alone; nothing of the host is
  # below $root any more, and --one-file-system makes sure of it.
  rm -rf --one-file-system "$work"
  chown -R --reference="$build" "$out" 2>/dev/null || true
}
trap cleanup EXIT
trap "exit 143" TERM INT

start=$(date +%s)
if ! mmdebstrap --mode=root --variant=minbase --include=sudo bookworm "$root" >"$out/mmdebstrap.log" 2>&1; then
  if grep -Eqi 'temporary failure resolving|could not resolve|failed to fetch|could not connect|network is unreachable|no route to host|connection (refused|timed out)' "$out/mmdebstrap.log"; then
    echo "SKIP: Debian's package archive is not reachable from here:"
    grep -Ei 'resolv|fetch|connect|unreachable|route' "$out/mmdebstrap.log" | head -n 3
    exit 77
  fi
  echo "FAIL: mmdebstrap"; tail -n 20 "$out/mmdebstrap.log"; exit 1
fi
echo "fresh root made in $(( $(date +%s) - start )) s"

# The newcomer: a user with sudo (without a password prompt, so that the
# package test of the suite inside runs too), and the checkout in the home
# folder: the files git knows of and the new ones it does not ignore, or the
# whole folder but its build when it is no git checkout.
# As an installed system has it: its own name resolves (sudo asks for it).
echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
chroot "$root" useradd --create-home --shell /bin/bash --groups sudo newcomer || { echo "FAIL: useradd"; exit 1; }
echo 'newcomer ALL=(ALL:ALL) NOPASSWD: ALL' >"$root/etc/sudoers.d/newcomer"
chmod 440 "$root/etc/sudoers.d/newcomer"
checkout="$root/home/newcomer/corvan"
mkdir -p "$checkout"
if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
  (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard \
    | while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done \
    | tar --null -T - -cf -) | tar -C "$checkout" -xf - || { echo "FAIL: copying the checkout"; exit 1; }
else
  tar -C "$source_dir" --exclude=./build --exclude='./build-*' -cf - . | tar -C "$checkout" -xf - \
    || { echo "FAIL: copying the checkout"; exit 1; }
fi
chroot "$root" chown -R newcomer:newcomer /home/newcomer

# Below the other tests of the suite, which run meanwhile. The script runs
# from a copy, so that editing the checkout meanwhile cannot change it.
cp "$source_dir/tests/packaging/in_fresh_root.sh" "$work/"
timeout --kill-after=30 "$limit" nice -n 10 unshare --mount --pid --fork --kill-child --propagation private \
  bash "$work/in_fresh_root.sh" "$root" "$out" "$source_dir"
rc=$?
[ "$rc" -eq 124 ] && echo "FAIL: the run in the fresh root took more than $limit s"
echo "fresh-machine test done in $(( $(date +%s) - start )) s"
exit "$rc"
