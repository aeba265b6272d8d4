#!/usr/bin/env bash
# The Debian package, built and installed for real, then used as a person would:
# cpack -G DEB makes the package; dpkg installs it (maintainer scripts and all)
# into a throw-away copy of this very system: a private mount namespace where
# /usr, /etc and /var are overlays whose changes go to a tmpfs that vanishes
# with the namespace. Inside, a teller in the group corvan makes the demo
# database with the installed corvan-admin and starts the installed corvan
# from both desktop entries (offscreen, with a probe plugin that reports the
# first window); two tellers of the group log in to the back office one
# after the other and at the same time, and back up the database file and a
# server database (on a throwaway PostgreSQL server) into the site folder; a
# user outside the group gets the one message; removal and purge leave only
# the site's data. lintian holds the package to no error and no warning.
# Nothing of it reaches the real system.
#
# Needs root (CI runs as root) or sudo without a password prompt; otherwise
# it is skipped (exit 77).
set -uo pipefail

build="${CORVAN_BUILD_DIR:?CORVAN_BUILD_DIR is not set}"
source_dir="${CORVAN_SOURCE_DIR:?CORVAN_SOURCE_DIR is not set}"
plugins="${CORVAN_PROBE_PLUGINS:?CORVAN_PROBE_PLUGINS is not set}"

if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then
    exec sudo -n env CORVAN_BUILD_DIR="$build" CORVAN_SOURCE_DIR="$source_dir" CORVAN_PROBE_PLUGINS="$plugins" \
      bash "$0" "$@"
  fi
  echo "SKIP: installing the package into a throw-away system needs root or sudo without a password"
  exit 77
fi

for tool in cpack dpkg dpkg-deb unshare setpriv useradd desktop-file-validate appstreamcli lintian man psql; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing"; exit 1; }
done
[ -f "$plugins/generic/libcorvan_window_probe.so" ] || { echo "FAIL: the probe plugin is not built"; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"

# What the real system holds of Corvan before, to compare afterwards.
host_state() {
  {
    ls -d /usr/lib/corvan /usr/bin/corvan /var/lib/corvan 2>/dev/null
    getent group corvan
    getent passwd corvan-teller corvan-teller2 corvan-outsider
    dpkg-query -W -f='${Status}\n' corvan 2>/dev/null
  } | sort
}
before="$(host_state)"

start=$(date +%s)
if ! (cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1); then
  echo "FAIL: cpack"; tail -n 20 "$tmp/cpack.log"; exit 1
fi
# cpack's install step writes its manifest into the build folder: as root
# for a user with sudo it would be root's, and the user's own cpack there
# (as the README has it) could not write it any more.
[ -e "$build/install_manifest.txt" ] && chown --reference="$build" "$build/install_manifest.txt"
deb="$(ls "$tmp"/package/corvan_*.deb 2>/dev/null | head -n 1)"
[ -n "$deb" ] || { echo "FAIL: cpack made no package"; tail -n 20 "$tmp/cpack.log"; exit 1; }
echo "package $(basename "$deb") built in $(( $(date +%s) - start )) s"
# The libraries the executables link come from dpkg-shlibdeps, with versions.
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libqt6widgets6 libqt6printsupport6 libqt6sql6 libsodium23 libxlsxwriter4 libc6; do
  [[ "$depends" =~ (^|, )$library\ \(\>=\  ]] || { echo "FAIL: Depends lacks $library: $depends"; exit 1; }
done
# Loaded at run time: both engines' drivers and the fonts the windows are
# drawn in, each needed by itself (no alternatives).
for package in libqt6sql6-sqlite libqt6sql6-psql fonts-noto-cjk fonts-arphic-ukai; do
  [[ "$depends" =~ (^|, )$package(,|$) ]] || { echo "FAIL: Depends lacks $package by itself: $depends"; exit 1; }
done
# What a distribution checks first: no error and no warning (overrides only
# with their reason, packaging/debian/lintian-overrides).
if ! lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1; then
  echo "FAIL: lintian"; grep -v 'running with root privileges' "$tmp/lintian.log"; exit 1
fi

# The probe, readable by the test users.
mkdir -p "$tmp/plugins/generic"
cp "$plugins/generic/libcorvan_window_probe.so" "$tmp/plugins/generic/"
chmod -R a+rX "$tmp/plugins"

timeout 400 unshare --mount --propagation private \
  bash "$source_dir/tests/packaging/inside_scratch_system.sh" "$tmp" "$deb" "$source_dir"
rc=$?

after="$(host_state)"
if [ "$before" != "$after" ]; then
  echo "FAIL: the real system changed:"
  diff <(echo "$before") <(echo "$after")
  rc=1
fi
echo "package test done in $(( $(date +%s) - start )) s"
exit "$rc"
