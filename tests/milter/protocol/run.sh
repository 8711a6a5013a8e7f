#!/usr/bin/env bash
# Runs one protocol test: starts zema-milter in the foreground on a unix socket of its own, runs the
# miltertest script against it, stops the milter and fails on anything it logged as an error.
# usage: run.sh MILTER SCRIPT [LUA_VAR=VALUE...] -- MILTER_OPTIONS...
set -euo pipefail
milter=$1 script=$2
shift 2
defines=()
while (($#)) && [ "$1" != -- ]; do defines+=(-D "$1"); shift; done
shift
# Under ThreadSanitizer builds: libmilter's own lock handling at shutdown is not ours to report.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$0")/libmilter.tsan.supp"
work=$(mktemp -d "${TMPDIR:-/tmp}/zema-miltertest.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# As whoever runs the tests, said outright (the milter will not run as root otherwise).
"$milter" -f -p "unix:$work/milter.sock" --user "$(id -un)" "$@" 2>"$work/milter.log" &
pid=$!
status=0
timeout 60 miltertest -s "$script" -D "socket=unix:$work/milter.sock" -D "dir=$(dirname "$script")" \
  "${defines[@]}" || status=$?
kill "$pid"
wait "$pid" || { echo "zema-milter exited with status $?" >&2; status=1; }
pid=
cat "$work/milter.log" >&2
if grep -q "rule engine failed\|out of memory\|refused a change" "$work/milter.log"; then status=1; fi
exit "$status"
