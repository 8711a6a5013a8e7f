#!/usr/bin/env bash
# zema-milter refuses to start where the plug-in cannot make its spill files, since every script with
# more than a few KB of strings would pass unscanned there: a TMPDIR that does not exist and, as root,
# a private folder of root's while the milter runs as nobody (a test suite's own TMPDIR, handed down
# to the gateway's milter). Each start must end with status 2 and a message naming the folder. A
# milter that starts anyway gets the large page's script (large.lua) to show what it lets through.
# usage: spill_directory.sh MILTER PLUGIN RULES LARGE_SCRIPT LUA_VAR=VALUE...
set -euo pipefail
milter=$1 plugin=$2 rules=$3 script=$4
shift 4
defines=()
for define in "$@"; do defines+=(-D "$define"); done
work=$(mktemp -d "${TMPDIR:-/tmp}/zema-spill.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # reachable by nobody
status=0

refused() {  # TMPDIR USER
  local tmp=$1 user=$2 log=$work/milter.log code=
  rm -f "$work/milter.sock"
  TMPDIR=$tmp "$milter" -f -p "unix:$work/milter.sock" --user "$user" --rules "$rules" --plugin "$plugin" \
    2>"$log" </dev/null &
  pid=$!
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" && code=0 || code=$?; pid=; break; }
    grep -q "listening on" "$log" && break
    sleep 0.1
  done
  if [ "$code" = 2 ] && grep -qF "$tmp: the plug-in cannot make its spill files there" "$log"; then return 0; fi
  status=1
  echo "FAIL: TMPDIR=$tmp, user $user: zema-milter ${code:+exited with status $code}${code:-started}" >&2
  if [ -z "$code" ]; then
    timeout 60 miltertest -s "$script" -D "socket=unix:$work/milter.sock" -D "dir=$(dirname "$script")" \
      -D "rules=$rules" -D "work=$work" "${defines[@]}" >&2 || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
  cat "$log" >&2
}

refused "$work/missing" "$(id -un)"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 700 "$work/private"
  refused "$work/private" nobody
fi
exit "$status"
