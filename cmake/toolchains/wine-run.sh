#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGUMENTS...]: runs a Windows program under Wine in the prefix PREFIX,
# booting the prefix first if it is new. Debug channels are off; the Mono and Gecko installers that a
# new prefix would offer are skipped. The program's exit status is passed on.
set -e
WINEPREFIX=$1
shift
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  # Tests start in parallel: one of them boots, the others wait for it.
  flock "$WINEPREFIX/.boot.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i && wineserver -w; }' \
    >/dev/null 2>&1
fi
# A server that outlives each program by a few seconds spares every test its own Wine start-up. When
# this call starts it, the session's background processes are started here too, away from the caller's
# output: a test runner waits for everything that holds its pipes.
if wineserver -p10 </dev/null >/dev/null 2>&1; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
# Now and then (about once in a thousand short programs here) the Wine loader itself is killed by a
# signal while the program exits, after the program has finished. That is Wine's fault, not the
# program's: a fault in Windows code ends the program with its exception code instead. Such a run is
# repeated, at most twice, and said so; the caller sees the output of the last run only.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
attempt=1
while :; do
  rc=0
  wine "$@" >"$out" 2>"$err" || rc=$?
  if [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ] && [ "$attempt" -lt 3 ]; then
    echo "wine-run: Wine was killed by signal $((rc - 128)) (attempt $attempt); running the program again" >&2
    attempt=$((attempt + 1))
    continue
  fi
  break
done
cat "$out"
cat "$err" >&2
exit "$rc"
