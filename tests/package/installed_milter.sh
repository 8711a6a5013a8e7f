#!/usr/bin/env bash
# The installed milter as its systemd unit starts it, without systemd: the unit's ExecStart line run as
# written, by root, with the installed configuration edited to listen on a free loopback port. It
# must come up as the configuration's user, stop at once on SIGTERM, and start again on the same port
# right away.
# usage: installed_milter.sh UNIT CONFIG
set -euo pipefail
unit=$1 config=$2
source "$(dirname "$0")/../milter/gateway/postfix_instance.sh"  # free_port
port=$(free_port)
echo "socket inet:$port@127.0.0.1" >>"$config"
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
read -ra command <<<"$exec_start"
log=$(mktemp)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -f "$log"' EXIT
user=$(sed -n 's/^user //p' "$config")

# start: the unit's command in the background, until it listens (20 s at most).
start() {
  "${command[@]}" 2>"$log" &
  pid=$!
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { echo "error: '$exec_start' exited:" >&2; cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  echo "error: '$exec_start' does not listen on $port" >&2
  exit 1
}
# stop: SIGTERM, a clean exit; took is the milliseconds it took.
stop() {
  local begin
  begin=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || { echo "error: the milter exited with status $? on SIGTERM:" >&2; cat "$log" >&2; exit 1; }
  pid=
  took=$((($(date +%s%N) - begin) / 1000000))
}

start
[ "$(ps -o user= -p "$pid")" = "$user" ] || { echo "error: the milter runs as $(ps -o user= -p "$pid"), not $user" >&2; exit 1; }
stop
first=$took
start  # at once: the port is free again
stop
second=$took
echo "installed milter: up as $user on port $port; stopped in $first ms, restarted at once, stopped in $second ms"
