# zema-milter instances for the gateway tests and the benchmark, sourced by them.

# start_milter LOG ADDRESS OPTIONS...: the milter in the foreground on 127.0.0.1:ADDRESS (a port) or on
# the unix socket ADDRESS (a path), its log in LOG; sets MILTER_PID once it listens, or fails after 20
# seconds. A child of the calling shell, so that stop_milter can wait for it. Started by root, it runs
# as nobody, as an operator would run it, with a TMPDIR of its own beside LOG (LOG without .log, then
# .tmp): the caller's may be a private folder of root's, where nobody cannot make the plug-in's
# spill files and the milter does not start.
start_milter() {
  local log=$1 address=$2 milter=${MILTER:?MILTER names the zema-milter to run} user=nobody socket
  shift 2
  [ "$(id -u)" -eq 0 ] || user=$(id -un)
  socket=inet:$address@127.0.0.1
  [[ $address == /* ]] && socket=unix:$address
  local tmp=${log%.log}.tmp
  mkdir -p "$tmp"
  chown "$user" "$tmp"
  TMPDIR=$tmp "$milter" -f -p "$socket" --user "$user" "$@" </dev/null >/dev/null 2>"$log" &
  local pid=$!
  for _ in $(seq 200); do
    if [[ $address == /* ]]; then
      [ -S "$address" ] && grep -q "listening on" "$log" && { MILTER_PID=$pid; return 0; }
    elif (exec 3<>"/dev/tcp/127.0.0.1/$address") 2>/dev/null; then
      MILTER_PID=$pid
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "zema-milter did not start listening on $address:" >&2
  cat "$log" >&2
  kill "$pid" 2>/dev/null || true
  return 1
}

# stop_milter PID: SIGTERM, then its exit status (0 for a clean stop).
stop_milter() {
  kill "$1" 2>/dev/null || return 0
  wait "$1"
}

# Resident memory of a process in KiB.
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
