#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests and the load test.
#
#   pg-test-cluster.sh start DIR   makes a cluster in DIR (a new folder) and starts
#                                  it; prints its connection string on standard output
#   pg-test-cluster.sh stop DIR    stops it and deletes DIR
#
# The server listens on a Unix socket inside DIR only (no TCP port, so
# clusters of parallel test runs never collide), trusts local connections
# and syncs nothing to disk. Run as root, the cluster belongs to the
# "postgres" user (PostgreSQL refuses to run as root). PG_BIN overrides
# where initdb and pg_ctl are found.
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

PG_BIN=${PG_BIN:-}
if [ -z "$PG_BIN" ]; then
  for d in /usr/lib/postgresql/*/bin; do
    [ -x "$d/initdb" ] && PG_BIN=$d
  done
fi
if [ -z "$PG_BIN" ] || [ ! -x "$PG_BIN/initdb" ]; then
  echo "pg-test-cluster: PostgreSQL server binaries not found (install postgresql)" >&2
  exit 3
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    if ! id postgres >/dev/null 2>&1; then
      echo "pg-test-cluster: running as root but there is no postgres user" >&2
      exit 3
    fi
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

case "$cmd" in
  start)
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
      echo "pg-test-cluster: $dir exists and is not empty" >&2
      exit 2
    fi
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ "$(id -u)" -eq 0 ]; then chown postgres "$dir"; fi
    chmod 700 "$dir"
    log="$dir/setup.log"
    if ! as_owner "$PG_BIN/initdb" -D "$dir/data" -U postgres --auth=trust --no-sync \
         --encoding=UTF8 --locale=C >"$log" 2>&1; then
      cat "$log" >&2
      echo "pg-test-cluster: initdb failed" >&2
      exit 1
    fi
    opts="-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off"
    opts="$opts -c synchronous_commit=off -c full_page_writes=off -c max_connections=200"
    if ! as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$opts" -w -t 60 start \
         >>"$log" 2>&1; then
      cat "$log" "$dir/server.log" >&2 2>/dev/null || true
      echo "pg-test-cluster: the server did not start" >&2
      exit 1
    fi
    echo "postgresql:///postgres?host=$dir&port=5432&user=postgres"
    ;;
  stop)
    if [ -d "$dir/data" ]; then
      as_owner "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
