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
exec wine "$@"
