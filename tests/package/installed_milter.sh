#!/usr/bin/env bash
# The installed milter as its systemd unit starts it, without systemd: the unit's ExecStart line run as
# written, by root, with the installed configuration edited to listen on a free loopback port. It
# must come up as the configuration's user and stop at once on SIGTERM.
# usage: installed_milter.sh UNIT CONFIG
set -euo pipefail
unit=$1 config=$2
source "$(dirname "$0")/../milter/gateway/postfix_instance.sh"  # free_port
port=$(free_port)
echo "socket inet:$port@127.0.0.1" >>"$config"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -ra command <<<"$exec_start"
log=$(mktemp)
"${command[@]}" 2>"$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$log"' EXIT
for _ in $(seq 200); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || { echo "error: '$exec_start' exited:" >&2; cat "$log" >&2; exit 1; }
  sleep 0.1
done
user=$(sed -n 's/^user //p' "$config")
[ "$(ps -o user= -p "$pid")" = "$user" ] || { echo "error: the milter runs as $(ps -o user= -p "$pid"), not $user" >&2; exit 1; }
start=$(date +%s%N)
kill -TERM "$pid"
wait "$pid" || { echo "error: the milter exited with status $? on SIGTERM:" >&2; cat "$log" >&2; exit 1; }
echo "installed milter: up as $user on port $port, stopped in $((($(date +%s%N) - start) / 1000000)) ms"
