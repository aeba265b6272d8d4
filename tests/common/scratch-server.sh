#!/usr/bin/env bash
# PostgreSQL servers of a test's own on 127.0.0.1, for what the shared test
# server cannot be (scripts/pg-cluster.sh makes each cluster):
#   scratch-server.sh start DIR             a new cluster; prints its port
#   scratch-server.sh tls DIR               TLS on, with a new self-signed
#                                           certificate (DIR/server.crt) that
#                                           nobody trusts; also DIR/other-ca.crt,
#                                           a certificate it was not signed by
#   scratch-server.sh standby PRIMARY DIR   a streaming standby of the cluster
#                                           in PRIMARY (pg_basebackup -R); prints its port
#   scratch-server.sh promote DIR           the standby becomes a primary
#   scratch-server.sh stop DIR              stops the cluster (also when down)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cmd="${1:-}"
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/pg_ctl" ] || { echo "scratch-server: PostgreSQL server binaries not found" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

case "$cmd" in
start)
  dir="${2:?}"
  "$root/scripts/pg-cluster.sh" start "$dir" >/dev/null
  cat "$dir/port"
  ;;
tls)
  dir="${2:?}"
  port="$(cat "$dir/port")"
  command -v openssl >/dev/null || { echo "scratch-server: openssl missing" >&2; exit 1; }
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=corvan-scratch-server" \
    -keyout "$dir/server.key" -out "$dir/server.crt" >/dev/null 2>&1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=corvan-unrelated-ca" \
    -keyout "$dir/other-ca.key" -out "$dir/other-ca.crt" >/dev/null 2>&1
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir/server.key" "$dir/server.crt"
  fi
  chmod 0600 "$dir/server.key"
  chmod 0644 "$dir/server.crt" "$dir/other-ca.crt"
  printf "ssl = on\nssl_cert_file = '%s'\nssl_key_file = '%s'\n" "$dir/server.crt" "$dir/server.key" \
    | as_owner tee -a "$dir/data/postgresql.conf" >/dev/null
  as_owner "$bindir/pg_ctl" -D "$dir/data" reload >/dev/null
  # The reload is taken up by new sessions once the server has read it.
  for _ in $(seq 1 100); do
    if [ "$(as_owner psql -h 127.0.0.1 -p "$port" -U postgres -d postgres -XAtc 'SHOW ssl' 2>/dev/null)" = on ]; then
      exit 0
    fi
    sleep 0.1
  done
  echo "scratch-server: TLS did not come on" >&2
  exit 1
  ;;
standby)
  primary="${2:?}"; dir="${3:?}"
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$dir"
  fi
  chmod 0700 "$dir"
  as_owner "$bindir/pg_basebackup" -h 127.0.0.1 -p "$(cat "$primary/port")" -U postgres -D "$dir/data" -R -X stream --checkpoint=fast \
    >"$dir/basebackup.log" 2>&1 || { cat "$dir/basebackup.log" >&2; exit 1; }
  port="$(free_port)"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200" >/dev/null \
    || { cat "$dir/server.log" >&2; exit 1; }
  echo "$port" >"$dir/port"
  echo "$port"
  ;;
promote)
  dir="${2:?}"
  as_owner "$bindir/pg_ctl" -D "$dir/data" -w -t 60 promote >/dev/null
  ;;
stop)
  dir="${2:?}"
  "$root/scripts/pg-cluster.sh" stop "$dir"
  ;;
*)
  echo "usage: $0 start|tls|standby|promote|stop ..." >&2; exit 2 ;;
esac
