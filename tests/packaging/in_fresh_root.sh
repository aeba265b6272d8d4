#!/usr/bin/env bash
# Runs as root inside the private mount and process namespaces that
# test_fresh_machine.sh makes (this shell is their first process: whatever is
# left running ends with it): mounts what a running system has into the fresh
# root, starts the display, and has the newcomer run the README's two
# commands; then installs the package they built into a second fresh root,
# with nothing but the package's dependencies, and starts it there.
# Arguments: the root, the folder for logs and figures, the source folder.
set -uo pipefail

root="$1"
out="$2"
source_dir="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Each root a mount of its own, as / is on a running system (the package
# test inside makes its mounts private, which needs / to be a mount).
mount_system() {
  local r="$1"
  mount --bind "$r" "$r" || { echo "FAIL: cannot bind the root onto itself"; exit 1; }
  mount -t proc proc "$r/proc" || { echo "FAIL: cannot mount /proc in the root"; exit 1; }
  mount -t sysfs sysfs "$r/sys" || { echo "FAIL: cannot mount /sys in the root"; exit 1; }
  mount --rbind /dev "$r/dev" && mount --make-rslave "$r/dev" || { echo "FAIL: cannot bind /dev"; exit 1; }
  # Shared memory of the root's own (the test server of the suite uses it).
  mount -t tmpfs -o mode=1777,nosuid,nodev corvan-shm "$r/dev/shm" || { echo "FAIL: cannot mount /dev/shm"; exit 1; }
  mount -t tmpfs -o mode=755,nosuid,nodev corvan-run "$r/run" || { echo "FAIL: cannot mount /run"; exit 1; }
  mkdir -p "$r/run/lock" && chmod 1777 "$r/run/lock"
}
mount_system "$root"

# Each output line with the second it came at, for the figures.
stamp() {
  while IFS= read -r line; do printf '%(%s)T %s\n' -1 "$line"; done
}
# Runs the newcomer's login shell command in the root (a fresh environment,
# as after logging in), output stamped into $out/<name>.log.
as_newcomer() {
  local name="$1" command="$2"
  chroot "$root" runuser -l newcomer -c "export LANG=C.UTF-8 CORVAN_IN_FRESH_ROOT=1; $command" \
    > >(stamp >"$out/$name.log") 2>&1
}
installed_kib() {
  chroot "$root" dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'
}
first_stamp() {  # the second of the first line of log $1 that matches $2
  grep -E -m 1 -- "^[0-9]+ $2" "$out/$1.log" | cut -d' ' -f1
}

# Ends the program of a window as a person would (Esc on the start screen
# ends it), waits for its job, and ends what is left of the job by process
# id: every process of `user` in this namespace's root `r` (a login shell
# may have left the job's process group).
end_program() {
  local window="$1" job="$2" r="$3" user="$4" p uid
  [ -n "$window" ] && DISPLAY="$display" XAUTHORITY="$out/xauthority" xdotool key --window "$window" Escape 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$job" 2>/dev/null || break
    sleep 0.2
  done
  kill -TERM -- "-$job" 2>/dev/null
  uid="$(chroot "$r" id -u "$user")"
  for p in "$r"/proc/[0-9]*; do
    [ "$(stat -c %u "$p" 2>/dev/null)" = "$uid" ] && kill -TERM "${p##*/}" 2>/dev/null
  done
  wait "$job" 2>/dev/null
  # No window of it is left on the display.
  for _ in $(seq 25); do
    [ -z "$(DISPLAY="$display" XAUTHORITY="$out/xauthority" xdotool search --onlyvisible --classname corvan 2>/dev/null)" ] && return
    sleep 0.2
  done
  fail "the program of $user did not end"
}

base_kib="$(installed_kib)"

# ---------------------------------------------------------------- the display
# The desktop of the newcomer: an Xvfb server of the host, reached from the
# root through its abstract socket (one network namespace), with a cookie.
display=""
xvfb=""
for n in $(seq 120 -1 100); do
  [ -e "/tmp/.X$n-lock" ] && continue
  cookie="$(mcookie)"
  xauth -q -f "$out/xauthority" add ":$n" . "$cookie" 2>/dev/null
  Xvfb ":$n" -auth "$out/xauthority" -nolisten tcp -screen 0 1280x1024x24 >"$out/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 50); do
    DISPLAY=":$n" XAUTHORITY="$out/xauthority" xdotool getdisplaygeometry >/dev/null 2>&1 && { display=":$n"; break; }
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$display" ] && break
done
[ -n "$display" ] || { echo "FAIL: no Xvfb display could be started"; cat "$out/xvfb.log"; exit 1; }
install -o "$(chroot "$root" id -u newcomer)" -m 600 "$out/xauthority" "$root/home/newcomer/.Xauthority"

# ---------------------------------------------------------------- scripts/run.sh
# Up to its first window, then ended as a person would close it.
run_start=$(date +%s)
# A job of its own (job control on), so that its whole process group ends.
set -m
as_newcomer run "cd ~/corvan && DISPLAY=$display scripts/run.sh" &
run_pid=$!
set +m
window=""
run_deadline=$((run_start + 1200))
while [ "$(date +%s)" -lt "$run_deadline" ] && kill -0 "$run_pid" 2>/dev/null; do
  window="$(DISPLAY="$display" XAUTHORITY="$out/xauthority" xdotool search --onlyvisible --classname corvan 2>/dev/null | head -n 1)"
  [ -n "$window" ] && break
  sleep 1
done
run_window=$(date +%s)
if [ -n "$window" ]; then
  # A moment for the first paint, then the picture.
  sleep 2
  title="$(DISPLAY="$display" XAUTHORITY="$out/xauthority" xdotool getwindowname "$window" 2>/dev/null)"
  DISPLAY="$display" XAUTHORITY="$out/xauthority" import -window root "$out/run-first-window.png" 2>/dev/null \
    || fail "no picture of the first window"
  echo "run.sh: first window \"$title\" after $((run_window - run_start)) s"
else
  fail "run.sh showed no window within $((run_window - run_start)) s"
fi
end_program "$window" "$run_pid" "$root" newcomer
grep -q '^[0-9]* Created demo database /.*/build/Data.mdb$' "$out/run.log" || fail "run.sh made no demo database"
grep -Eq 'operator level 1 +admin +[A-Za-z0-9]{12}' "$out/run.log" || fail "run.sh printed no admin login"
[ "$failures" -eq 0 ] || { echo "--- run.sh (last lines)"; tail -n 40 "$out/run.log"; }
run_kib="$(installed_kib)"
run_build_mb="$(du -sm "$root/home/newcomer/corvan/build" | cut -f1)"

# ---------------------------------------------------------------- scripts/test.sh
test_start=$(date +%s)
as_newcomer test 'cd ~/corvan && scripts/test.sh'
test_rc=$?
test_end=$(date +%s)
if [ "$test_rc" -ne 0 ]; then
  fail "scripts/test.sh exited $test_rc"
  echo "--- test.sh (failures and last lines)"
  grep -E 'Failed|\*\*\*|FAIL' "$out/test.log" | head -n 40
  tail -n 40 "$out/test.log"
fi
test_kib="$(installed_kib)"
test_build_mb="$(du -sm "$root/home/newcomer/corvan/build" | cut -f1)"

# ---------------------------------------------------------------- the package alone
# As the README installs it: cpack in the build, then apt on a machine that
# has nothing else (no recommended packages either): the windows must look as
# docs/screenshots/11-installed-start-screen.png (its fonts are dependencies)
# and the server engine's driver must be there.
as_newcomer package 'cd ~/corvan/build && cpack -G DEB'
deb="$(ls "$root"/home/newcomer/corvan/build/corvan_*.deb 2>/dev/null | head -n 1)"
installed="${root%/*}/installed"
shot_diff="-"
if [ -z "$deb" ]; then
  fail "cpack made no package"; tail -n 20 "$out/package.log"
elif ! mmdebstrap --mode=root --variant=minbase bookworm "$installed" >"$out/mmdebstrap-installed.log" 2>&1; then
  fail "mmdebstrap for the package alone"; tail -n 20 "$out/mmdebstrap-installed.log"
else
  mount_system "$installed"
  cp "$deb" "$installed/tmp/corvan.deb"
  installed_base_kib="$(chroot "$installed" dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }')"
  install_start=$(date +%s)
  chroot "$installed" apt-get update -q >"$out/apt-install.log" 2>&1
  if ! chroot "$installed" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/corvan.deb \
      >>"$out/apt-install.log" 2>&1; then
    fail "apt install of the package"; tail -n 20 "$out/apt-install.log"
  fi
  install_end=$(date +%s)
  package_kib="$(chroot "$installed" dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }')"
  chroot "$installed" useradd --create-home --shell /bin/bash --groups corvan teller
  install -o "$(chroot "$installed" id -u teller)" -m 600 "$out/xauthority" "$installed/home/teller/.Xauthority"
  chroot "$installed" runuser -l teller -c 'corvan-admin demo /var/lib/corvan/Data.mdb' >"$out/installed-demo.log" 2>&1 \
    || { fail "corvan-admin demo in the installed root"; cat "$out/installed-demo.log"; }
  # A server location reaches the server (nobody listens on port 9 here):
  # the driver is there, the connection is what fails.
  chroot "$installed" runuser -l teller -c "echo pw | corvan-admin init 'postgresql://corvan@127.0.0.1:9/corvan' --admin boss" \
    >"$out/installed-server.log" 2>&1
  if grep -qi 'driver not loaded' "$out/installed-server.log" || ! grep -q '127.0.0.1' "$out/installed-server.log"; then
    fail "the installed corvan-admin cannot use a server:"; cat "$out/installed-server.log"
  fi
  set -m
  (chroot "$installed" runuser -l teller -c "export LANG=C.UTF-8; DISPLAY=$display corvan" >"$out/installed-run.log" 2>&1) &
  installed_pid=$!
  set +m
  window=""
  for _ in $(seq 60); do
    window="$(DISPLAY="$display" XAUTHORITY="$out/xauthority" xdotool search --onlyvisible --classname corvan 2>/dev/null | head -n 1)"
    [ -n "$window" ] && break
    kill -0 "$installed_pid" 2>/dev/null || break
    sleep 1
  done
  if [ -n "$window" ]; then
    sleep 2
    DISPLAY="$display" XAUTHORITY="$out/xauthority" import -window "$window" "$out/installed-start-screen.png"
    # Pixels that differ from the picture in the README (a font that falls
    # back to another face changes about a thousand of them).
    shot_diff="$(compare -metric AE "$out/installed-start-screen.png" \
      "$source_dir/docs/screenshots/11-installed-start-screen.png" null: 2>&1)"
    [[ "$shot_diff" =~ ^[0-9]+$ ]] && [ "$shot_diff" -le 50 ] \
      || fail "the installed start screen differs from docs/screenshots/11-installed-start-screen.png: $shot_diff pixels"
  else
    fail "the installed program showed no window"; cat "$out/installed-run.log"
  fi
  end_program "$window" "$installed_pid" "$installed" teller
fi

# ---------------------------------------------------------------- figures
run_build_start="$(first_stamp run '\[1/')"
test_build_start="$(first_stamp test '\[1/')"
test_ctest_start="$(first_stamp test 'Test project')"
{
  echo "cores: $(nproc)"
  echo "run.sh: install $(( ${run_build_start:-$run_window} - run_start )) s, build to the first window $(( run_window - ${run_build_start:-$run_start} )) s"
  echo "test.sh: install $(( ${test_build_start:-$test_end} - test_start )) s, build $(( ${test_ctest_start:-$test_end} - ${test_build_start:-$test_start} )) s, suite $(( test_end - ${test_ctest_start:-$test_end} )) s"
  echo "test.sh: $(grep -cE '^[0-9]+ \[[0-9]+/[0-9]+\]' "$out/test.log") build steps after run.sh's"
  echo "build/: $run_build_mb MB after run.sh, $test_build_mb MB after test.sh"
  echo "packages installed: $(( (run_kib - base_kib) / 1024 )) MB for run.sh, $(( (test_kib - run_kib) / 1024 )) MB more for test.sh (the minimal root: $(( base_kib / 1024 )) MB)"
  echo "suite: $(sed -n 's/^[0-9]* \([0-9]*% tests passed.*\)/\1/p' "$out/test.log" | tail -n 1)"
  echo "the package alone: $(du -k "$deb" 2>/dev/null | cut -f1) KiB, installed with its dependencies in $(( ${install_end:-0} - ${install_start:-0} )) s: $(( (${package_kib:-0} - ${installed_base_kib:-0}) / 1024 )) MB; start screen $shot_diff pixels off the README's picture"
} | tee "$out/figures.txt"

kill "$xvfb" 2>/dev/null
if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s); logs in $out"
  exit 1
fi
echo "the README's two commands work on a fresh Debian 12 root"
