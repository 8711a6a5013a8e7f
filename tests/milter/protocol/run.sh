#!/usr/bin/env bash
# Runs one protocol test: starts zema-milter in the foreground on a unix socket of its own with a copy
# of RULES (a folder) that the script may change, runs the miltertest script against it, stops the
# milter and fails on anything it logged as an error. The script gets socket, dir (its own folder),
# rules (the copy), log (the milter's log), work (the test's folder) and pid (the milter's) as
# variables; @WORK@ in a milter option stands for the test's folder. ZEMA_MILTER_PRELOAD, when set, is
# preloaded into the milter alone (a rule engine that fails on a marked literal). ZEMA_MILTERTEST_COPIES,
# when set, runs that many copies of the script at once.
# usage: run.sh MILTER SCRIPT RULES [LUA_VAR=VALUE...] -- MILTER_OPTIONS...
set -euo pipefail
milter=$1 script=$2 rules=$3
shift 3
defines=()
while (($#)) && [ "$1" != -- ]; do defines+=(-D "$1"); shift; done
shift
# Under ThreadSanitizer builds: what libmilter and GLib do among their own threads is not ours to report.
export TSAN_OPTIONS="${TSAN_OPTIONS:+$TSAN_OPTIONS:}suppressions=$(dirname "$0")/milter.tsan.supp"
work=$(mktemp -d "${TMPDIR:-/tmp}/zema-miltertest.XXXXXX")
# The milter's own TMPDIR for the plug-in's spill files, which it checks as the user it becomes: the
# caller's may be a private folder of root's (scripts/test.sh gives ctest one), out of reach of nobody.
spill=$(mktemp -d /tmp/zema-miltertest-spill.XXXXXX)
chmod 1777 "$spill"
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work" "$spill"
}
trap cleanup EXIT
chmod 755 "$work"  # reachable by the user the milter may become
cp -r "$rules" "$work/rules"
options=("${@//@WORK@/$work}")
# As whoever runs the tests, said outright (the milter will not run as root otherwise).
preload=()
if [ -n "${ZEMA_MILTER_PRELOAD:-}" ]; then
  # The sanitizers' runtimes want to be first; the preloaded engine stand-in has none of its own.
  preload=(env LD_PRELOAD="$ZEMA_MILTER_PRELOAD" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0")
fi
TMPDIR=$spill "${preload[@]}" "$milter" -f -p "unix:$work/milter.sock" --user "$(id -un)" --rules "$work/rules" "${options[@]}" 2>"$work/milter.log" &
pid=$!
status=0
run_script() {
  timeout 60 miltertest -s "$script" -D "socket=unix:$work/milter.sock" -D "dir=$(dirname "$script")" \
    -D "rules=$work/rules" -D "log=$work/milter.log" -D "work=$work" -D "pid=$pid" "${defines[@]}" "$@"
}
if [ -n "${ZEMA_MILTERTEST_COPIES:-}" ]; then
  # Copies of the script at once, each on connections of its own (Lua variable copy: 1, 2, ...).
  scripts=()
  for copy in $(seq "$ZEMA_MILTERTEST_COPIES"); do
    run_script -D "copy=$copy" &
    scripts+=($!)
  done
  for script_pid in "${scripts[@]}"; do wait "$script_pid" || status=1; done
else
  run_script || status=$?
fi
kill "$pid" 2>/dev/null || true  # a script may have stopped it
wait "$pid" || { echo "zema-milter exited with status $?" >&2; status=1; }
pid=
cat "$work/milter.log" "$work"/*.log.* >&2 2>/dev/null || true
if cat "$work"/*.log* | grep -q "rule engine failed\|out of memory\|refused a change"; then status=1; fi
exit "$status"
