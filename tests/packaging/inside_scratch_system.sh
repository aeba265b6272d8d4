#!/usr/bin/env bash
# Runs inside the private mount namespace made by test_package.sh: lays
# overlays over /usr, /etc and /var, installs the package with dpkg and uses
# it. Arguments: the test's folder and the package.
set -uo pipefail

work="$1"
deb="$2"
source_dir="$3"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---------------------------------------------------------------- the scratch system
mkdir -p "$work/changes"
mount -t tmpfs -o mode=755 corvan-scratch "$work/changes" || { echo "FAIL: cannot mount a tmpfs"; exit 1; }
for dir in usr etc var; do
  mkdir -p "$work/changes/$dir/upper" "$work/changes/$dir/work"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$work/changes/$dir/upper,workdir=$work/changes/$dir/work" "/$dir" \
    || { echo "FAIL: cannot lay an overlay over /$dir"; exit 1; }
done
# Logs, reports and the users' home folders live in the tmpfs too.
t="$work/changes/tmp"
mkdir -p "$t" "$t/home"
chmod 1777 "$t"
cp "$deb" "$t/corvan.deb"
chmod 644 "$t/corvan.deb"

site=/var/lib/corvan
program=/usr/lib/corvan

# ---------------------------------------------------------------- install
export DEBIAN_FRONTEND=noninteractive
if ! dpkg -i "$t/corvan.deb" >"$t/dpkg-install.log" 2>&1; then
  fail "dpkg -i"; cat "$t/dpkg-install.log"; exit 1
fi

[ "$(readlink /usr/bin/corvan)" = "../lib/corvan/corvan" ] || fail "/usr/bin/corvan: $(readlink /usr/bin/corvan)"
for tool in corvan corvan-admin corvan-stress; do
  [ -x "$program/$tool" ] && [ ! -L "$program/$tool" ] || fail "$program/$tool is not an executable"
  [ -L "/usr/bin/$tool" ] && [ -x "/usr/bin/$tool" ] || fail "/usr/bin/$tool does not lead to the executable"
  [ -f "/usr/share/man/man1/$tool.1.gz" ] || fail "no man page for $tool"
done
for name in Data.mdb UserDefault.ini; do
  [ "$(readlink "$program/$name")" = "$site/$name" ] || fail "$program/$name -> $(readlink "$program/$name")"
done
getent group corvan >/dev/null || fail "postinst made no group corvan"
[ "$(stat -c '%a %U %G' "$site")" = "2770 root corvan" ] || fail "site folder: $(stat -c '%a %U %G' "$site")"
for size in 16 22 24 32 48 64 128 256; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/corvan.png" ] || fail "no ${size}x${size} icon"
done
[ -f /usr/share/icons/hicolor/scalable/apps/corvan.svg ] || fail "no scalable icon"
cash_entry=/usr/share/applications/org.corvan.corvan.desktop
office_entry=/usr/share/applications/org.corvan.corvan.backoffice.desktop
desktop-file-validate "$cash_entry" "$office_entry" || fail "desktop-file-validate"
# The man pages hold every command and option that the tools' --help lists,
# and man finds nothing wrong in them.
for tool in corvan-admin corvan-stress; do
  page="$(MANWIDTH=200 man --warnings -E UTF-8 -l "/usr/share/man/man1/$tool.1.gz" 2>"$t/man-$tool.err" | col -b)"
  [ -s "$t/man-$tool.err" ] && { fail "man $tool: warnings"; cat "$t/man-$tool.err"; }
  for word in $("$tool" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u) \
              $("$tool" --help | sed -n 's/^  corvan-admin \([a-z-]\+\) .*/\1/p'); do
    grep -qF -- "$word" <<<"$page" || fail "man $tool lacks $word"
  done
done
appstreamcli validate --no-net /usr/share/metainfo/org.corvan.corvan.metainfo.xml >"$t/appstream.log" 2>&1 \
  || { fail "appstreamcli validate"; cat "$t/appstream.log"; }

# ---------------------------------------------------------------- users
# Two tellers of the group (each with a group of its own, as useradd makes
# it) and a user outside it.
for user in corvan-teller corvan-teller2 corvan-outsider; do
  groups=(--groups corvan)
  [ "$user" = corvan-outsider ] && groups=()
  useradd --no-create-home --home-dir "$t/home/$user" "${groups[@]}" "$user" || fail "useradd $user"
  mkdir -p "$t/home/$user"
  chown "$user" "$t/home/$user"
done

# Runs a command as `user` with a clean environment (the probe's variables
# added, and the assignments in the array probe_env); output in
# $t/<name>.out, exit code in $rc.
probe_env=()
as_user() {
  local user="$1" name="$2"; shift 2
  setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
    env -i PATH=/usr/bin:/bin HOME="$t/home/$user" LANG=C.UTF-8 XDG_RUNTIME_DIR="$t/runtime-$user" \
        QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$work/plugins" QT_QPA_GENERIC_PLUGINS=corvanprobe \
        CORVAN_PROBE_REPORT="$t/$name.report" "${probe_env[@]}" \
        timeout 60 "$@" >"$t/$name.out" 2>&1
  rc=$?
}

# The command of a desktop entry's Exec line (no field codes, no quoting).
exec_of() {
  sed -n 's/^Exec=//p' "$1" | head -n 1
}

report_has() {
  grep -qxF -- "$2" "$t/$1.report" 2>/dev/null || { fail "$1: no line '$2'"; cat "$t/$1.report" "$t/$1.out" 2>/dev/null; }
}

# ---------------------------------------------------------------- the teller's day
as_user corvan-teller demo corvan-admin demo "$site/Data.mdb"
[ "$rc" -eq 0 ] || { fail "corvan-admin demo exited $rc"; cat "$t/demo.out"; }
grep -Eq '^operator level 1 +admin +[A-Za-z0-9]{12} *$' "$t/demo.out" || { fail "no admin login printed"; cat "$t/demo.out"; }
[ "$(grep -c '^member ' "$t/demo.out")" = 6 ] || fail "not six member logins printed"
[ "$(stat -c %G "$site/Data.mdb")" = corvan ] || fail "Data.mdb group: $(stat -c %G "$site/Data.mdb")"

# shellcheck disable=SC2046 # the Exec line is split into words on purpose
as_user corvan-teller cash $(exec_of "$cash_entry")
[ "$rc" -eq 0 ] || fail "corvan from the cash machine entry exited $rc"
report_has cash "window frmLogo 插卡"
report_has cash "icon 16,22,24,32,48,64,128,256"
report_has cash "window-icon same"
report_has cash "toolkit 确定"
report_has cash "folder $program"
# Desktops match the windows to the entries by these.
for entry in "$cash_entry" "$office_entry"; do
  report_has cash "class $(sed -n 's/^StartupWMClass=//p' "$entry")"
done
report_has cash "desktop $(basename "$cash_entry" .desktop)"

# shellcheck disable=SC2046
as_user corvan-teller office $(exec_of "$office_entry")
[ "$rc" -eq 0 ] || fail "corvan from the back-office entry exited $rc"
grep -q '^window frmLogin ' "$t/office.report" 2>/dev/null || { fail "the back-office entry showed no operator login"; cat "$t/office.report" "$t/office.out"; }
grep -q '^prompt ' "$t/office.report" 2>/dev/null && fail "the operator login asked for the database location"
# The login remembered the default operator name through the link, in the
# site folder, with the site's group; the link in /usr is untouched.
[ -L "$program/UserDefault.ini" ] || fail "the settings link was replaced"
grep -q '^UserName=admin' "$site/UserDefault.ini" 2>/dev/null || fail "the settings were not written into the site folder"
[ "$(stat -c %G "$site/UserDefault.ini" 2>/dev/null)" = corvan ] || fail "UserDefault.ini group: $(stat -c %G "$site/UserDefault.ini" 2>&1)"
[ "$(ls -A "$program" | tr '\n' ' ')" = "Data.mdb UserDefault.ini corvan corvan-admin corvan-stress " ] \
  || fail "$program holds: $(ls -A "$program" | tr '\n' ' ')"

as_user corvan-teller check corvan-stress --check "$site/Data.mdb"
[ "$rc" -eq 0 ] && grep -Eq '^[0-9]+ rows checked, 0 violations$' "$t/check.out" || { fail "corvan-stress --check exited $rc"; cat "$t/check.out"; }

# Whatever the environment says (LANG=C.UTF-8 here), the toolkit's own
# numbers and dates (the file dialog's list) are Chinese.
report_has cash "system-locale 637 字节 2027/1/2"

# ---------------------------------------------------------------- two tellers, one database
admin_password="$(sed -n 's/^operator level 1 \+admin \+\([A-Za-z0-9]\{12\}\) *$/\1/p' "$t/demo.out")"
site_modes() {  # the database and its side files as the group needs them
  local f
  for f in "$site/Data.mdb" "$site/Data.mdb-wal" "$site/Data.mdb-shm"; do
    [ -e "$f" ] || continue
    [ "$(stat -c '%a %G' "$f")" = "660 corvan" ] || fail "$1: $(basename "$f") is $(stat -c '%a %G' "$f")"
  done
}
# An operator login in the back office (the demo's admin) by `user`; the
# report must show the back office.
office_login() {
  local user="$1" name="$2"
  # shellcheck disable=SC2046
  as_user "$user" "$name" $(exec_of "$office_entry")
  [ "$rc" -eq 0 ] || fail "$name: corvan exited $rc"
  grep -q '^window mdiFrm ' "$t/$name.report" 2>/dev/null || { fail "$name: no back office after the login"; cat "$t/$name.report" "$t/$name.out" 2>/dev/null; }
}
probe_env=(CORVAN_PROBE_PASSWORD="$admin_password")
office_login corvan-teller login-teller
site_modes "after the first teller"
office_login corvan-teller2 login-teller2
site_modes "after the second teller"
# At the same time: the first keeps the database open while the second logs in.
probe_env=(CORVAN_PROBE_PASSWORD="$admin_password" CORVAN_PROBE_HOLD="$t/release-teller")
office_login corvan-teller hold-teller &
holder=$!
for _ in $(seq 300); do
  grep -qx done "$t/hold-teller.report" 2>/dev/null && break
  kill -0 "$holder" 2>/dev/null || break
  sleep 0.1
done
grep -qx done "$t/hold-teller.report" 2>/dev/null || fail "the first teller's program did not get to the back office"
probe_env=(CORVAN_PROBE_PASSWORD="$admin_password")
office_login corvan-teller2 both-teller2
touch "$t/release-teller"
wait "$holder"
site_modes "with both tellers at once"

# ---------------------------------------------------------------- backups by a teller, on each engine
# 数据库备份 from the back office's menu, by the second teller: beside the
# database file, then for a server location into the site folder (the
# program folder is read-only).
backup_by_teller2() {
  local name="$1"
  probe_env=(CORVAN_PROBE_PASSWORD="$admin_password" CORVAN_PROBE_ACTION=mnuCopyData)
  office_login corvan-teller2 "$name"
  report_has "$name" "message 备份成功!"
  probe_env=()
}
backup_by_teller2 backup-file
copy="$(ls "$site"/Data.mdb[0-9]*数据库备份.mdb 2>/dev/null | head -n 1)"
[ -n "$copy" ] && [ "$(stat -c '%a %G' "$copy")" = "660 corvan" ] || fail "backup of the file: $(ls -l "$site")"

pg="$t/pg"
if pg_uri="$(bash "$source_dir/scripts/pg-cluster.sh" start "$pg" 2>"$t/pg.log")"; then
  server="${pg_uri%/postgres}/corvan"
  psql -q "$pg_uri" -c 'CREATE DATABASE corvan' >>"$t/pg.log" 2>&1 || fail "CREATE DATABASE"
  as_user corvan-teller demo-server corvan-admin demo "$server"
  [ "$rc" -eq 0 ] || { fail "corvan-admin demo on the server exited $rc"; cat "$t/demo-server.out"; }
  admin_password="$(sed -n 's/^operator level 1 \+admin \+\([A-Za-z0-9]\{12\}\) *$/\1/p' "$t/demo-server.out")"
  # A file beside the program comes first: it goes aside, the settings name
  # the server.
  mv "$site/Data.mdb" "$t/Data.mdb.aside"
  printf 'DataBaseFilePath=%s\n' "$server" >>"$site/UserDefault.ini"
  backup_by_teller2 backup-server
  copy="$(ls "$site"/[0-9]*数据库备份.mdb 2>/dev/null | head -n 1)"
  [ -n "$copy" ] && [ "$(stat -c '%a %G' "$copy")" = "660 corvan" ] || fail "backup of the server: $(ls -l "$site")"
  [ -z "$(ls "$program" | grep 数据库备份)" ] || fail "a backup in the program folder"
  sed -i '/^DataBaseFilePath=/d' "$site/UserDefault.ini"
  mv "$t/Data.mdb.aside" "$site/Data.mdb"
  bash "$source_dir/scripts/pg-cluster.sh" stop "$pg"
else
  fail "no PostgreSQL server for the backup of a server location"; cat "$t/pg.log"
fi

# ---------------------------------------------------------------- a user outside the group
as_user corvan-outsider outsider corvan
[ "$rc" -eq 1 ] || fail "corvan for a user outside the group exited $rc"
report_has outsider "message 您没有使用数据目录 $site 的权限。 请系统管理员把您的账户加入 corvan 组,然后重新登录桌面。"
[ "$(grep -c . "$t/outsider.report" 2>/dev/null)" = 1 ] || { fail "more than the one message for the outsider"; cat "$t/outsider.report"; }

# ---------------------------------------------------------------- remove and purge
dpkg -r corvan >"$t/dpkg-remove.log" 2>&1 || { fail "dpkg -r"; cat "$t/dpkg-remove.log"; }
[ ! -e "$program" ] && [ ! -e /usr/bin/corvan ] || fail "dpkg -r left the program behind"
[ -f "$site/Data.mdb" ] || fail "dpkg -r removed the site's data"
dpkg -P corvan >"$t/dpkg-purge.log" 2>&1 || { fail "dpkg -P"; cat "$t/dpkg-purge.log"; }
[ -f "$site/Data.mdb" ] && [ -f "$site/UserDefault.ini" ] || fail "purge removed the site's data"
getent group corvan >/dev/null || fail "purge removed the group of the data that stays"

# A purge without data leaves nothing at all.
rm -rf "${site:?}"/*
dpkg -i "$t/corvan.deb" >"$t/dpkg-again.log" 2>&1 || { fail "dpkg -i again"; cat "$t/dpkg-again.log"; }
dpkg -P corvan >"$t/dpkg-purge2.log" 2>&1 || { fail "dpkg -P again"; cat "$t/dpkg-purge2.log"; }
[ ! -e "$site" ] || fail "purge left the empty site folder"
getent group corvan >/dev/null && fail "purge left the group"
left="$(find /usr /etc /var -path /var/log -prune -o -name '*corvan*' -print 2>/dev/null)"
[ -z "$left" ] || fail "purge left: $left"

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "package installed, used, removed and purged"
