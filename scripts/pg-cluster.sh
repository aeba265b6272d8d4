#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests, in a folder of its own.
#   scripts/pg-cluster.sh start DIR   initdb + start; prints the connection URI
#   scripts/pg-cluster.sh standby DIR PRIMARYDIR
#                                     a hot standby of the running cluster in
#                                     PRIMARYDIR (streaming, synchronous: the
#                                     primary's COMMITs wait for it); prints its URI
#   scripts/pg-cluster.sh stop DIR    stops it (quietly does nothing when down)
# The server refuses to run as root: as root the cluster belongs to the
# "postgres" account (DIR is handed to it); otherwise it runs as the caller.
# It listens on 127.0.0.1 on a free port and on a Unix socket inside DIR;
# authentication is "trust" (loopback only, throwaway data). With
# CORVAN_PG_LISTEN=ADDRESS it also listens on ADDRESS and trusts its /24 (the
# private network that scripts/stress-hosts.sh makes for its namespaces).
set -euo pipefail

cmd="${1:-}"; dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR | standby DIR PRIMARYDIR" >&2; exit 2; }

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/pg_ctl" ] || { echo "pg-cluster: PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
    user=postgres
  else
    user="$(id -un)"
  fi
  chmod 0700 "$dir"
  as_owner "$bindir/initdb" -D "$dir/data" --auth=trust -E UTF8 --locale=C.UTF-8 -U postgres >"$dir/initdb.log" 2>&1 \
    || { cat "$dir/initdb.log" >&2; exit 1; }
  listen=127.0.0.1
  if [ -n "${CORVAN_PG_LISTEN:-}" ]; then
    [[ "$CORVAN_PG_LISTEN" =~ ^10\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "pg-cluster: CORVAN_PG_LISTEN must be a 10.x address" >&2; exit 2; }
    listen="127.0.0.1,$CORVAN_PG_LISTEN"
    echo "host all all ${CORVAN_PG_LISTEN%.*}.0/24 trust" | as_owner tee -a "$dir/data/pg_hba.conf" >/dev/null
  fi
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-p $port -k $dir -c listen_addresses=$listen -c fsync=on -c max_connections=200" >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  echo "postgresql://postgres@127.0.0.1:$port/postgres"
  ;;
standby)
  primary="${3:-}"
  [ -n "$primary" ] && [ -f "$primary/port" ] || { echo "pg-cluster: no running cluster in ${primary:-(none given)}" >&2; exit 2; }
  pport="$(cat "$primary/port")"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 0700 "$dir"
  # The primary lets replication in over loopback and names its standby as
  # synchronous; pg_basebackup -R writes the standby's connection to it.
  if ! grep -q '^host replication all 127.0.0.1/32 trust' "$primary/data/pg_hba.conf"; then
    echo "host replication all 127.0.0.1/32 trust" | as_owner tee -a "$primary/data/pg_hba.conf" >/dev/null
  fi
  as_owner "$bindir/psql" -qX -h 127.0.0.1 -p "$pport" -U postgres -d postgres \
    -c "ALTER SYSTEM SET synchronous_standby_names = 'corvan_standby'" -c 'SELECT pg_reload_conf()' >/dev/null
  as_owner "$bindir/pg_basebackup" -h 127.0.0.1 -p "$pport" -U postgres -D "$dir/data" -R -X stream -c fast \
    >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
  echo "primary_conninfo = 'host=127.0.0.1 port=$pport user=postgres application_name=corvan_standby'" \
    | as_owner tee -a "$dir/data/postgresql.auto.conf" >/dev/null
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200 -c hot_standby=on -c synchronous_standby_names=" >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  # Streaming and synchronous before it is named: a COMMIT on the primary
  # from here on is on both.
  state=""
  for try in $(seq 1 100); do
    state="$(as_owner "$bindir/psql" -qXAt -h 127.0.0.1 -p "$pport" -U postgres -d postgres \
      -c "SELECT sync_state FROM pg_stat_replication WHERE application_name = 'corvan_standby'" 2>/dev/null || true)"
    [ "$state" = sync ] && break
    sleep 0.1
  done
  [ "$state" = sync ] || { echo "pg-cluster: the standby does not stream synchronously" >&2; exit 1; }
  echo "postgresql://postgres@127.0.0.1:$port/postgres"
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR | standby DIR PRIMARYDIR" >&2; exit 2 ;;
esac
