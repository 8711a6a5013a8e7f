#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz (built with the fuzz preset: clang, ASan + UBSan).
#   scripts/fuzz.sh TARGET [SECONDS]  one target for longer (default 600 s) with ZEMA_FUZZ_JOBS processes
#                                     (default 1, at most 6); new inputs collect in build/fuzz-corpus/TARGET
#   scripts/fuzz.sh --all [SECONDS]   the test run's stage: every target at once, one process each, each
#                                     first replaying its corpus and then fuzzing SECONDS (default
#                                     ZEMA_FUZZ_SECONDS, else 60) from a scratch corpus
# Findings (crash-, leak-, timeout-, oom- files) land in build/fuzz-findings/TARGET, the log beside them;
# the exit status is 1 when any target found something. Minimize a find with the target's -minimize_crash=1
# and keep it in tests/fuzz/corpus/TARGET with its fix.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/fuzz.sh TARGET|--all [SECONDS]"
what=${1:?$usage}
bin=build/fuzz/tests/fuzz

# The token list each target mutates with.
dictionary() {
  case $1 in
    lexer | process) echo tests/fuzz/dictionaries/javascript.dict ;;
    finder | scan | page_stream) echo tests/fuzz/dictionaries/html.dict ;;
    xml) echo tests/fuzz/dictionaries/xml.dict ;;
    rules) echo tests/fuzz/dictionaries/yara.dict ;;
  esac
}

# run TARGET SECONDS JOBS WORKDIR: replays the corpus, then fuzzes; the fuzzer's status.
run() {
  local name=$1 seconds=$2 jobs=$3 work=$4
  local findings=build/fuzz-findings/$name seeds=tests/fuzz/corpus/$name dict
  dict=$(dictionary "$name")
  mkdir -p "$findings" "$work"
  local common=(-artifact_prefix="$findings/" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
                ${dict:+-dict="$dict"})
  {
    "$bin/zema_fuzz_$name" "${common[@]}" -runs=0 "$seeds" &&
      "$bin/zema_fuzz_$name" "${common[@]}" -max_total_time="$seconds" \
        $([ "$jobs" -gt 1 ] && echo "-fork=$jobs") "$work" "$seeds"
  } </dev/null >"$findings/$name.log" 2>&1
}

# One line a target: executions and coverage from the fuzzer's own final counters.
summary() {
  local name=$1 status=$2 log=build/fuzz-findings/$1/$1.log
  local runs cov
  # Plain runs end with stat:: counters; a -fork run's last status line counts all its jobs.
  runs=$( (grep -o 'stat::number_of_executed_units: [0-9]*' "$log" || true) | awk '{s += $2} END {print s + 0}')
  if grep -qE '^#[0-9]+: cov' "$log"; then
    runs=$((runs + $(grep -oE '^#[0-9]+: cov' "$log" | tail -1 | tr -dc 0-9)))
  fi
  cov=$( (grep -oE 'cov: [0-9]+' "$log" || true) | tail -1 | awk '{print $2}')
  if [ "$status" -eq 0 ]; then
    echo "fuzz $name: ${runs} runs, ${cov:-?} coverage points, no finding" >&2
  else
    echo "fuzz $name: FOUND a fault (status $status), see $log:" >&2
    (grep -E 'broken:|ERROR:|SUMMARY:|Test unit written' "$log" || true) | head -8 >&2
  fi
}

bash scripts/deps.sh fuzz  # clang 14 and its libFuzzer
cmake --preset fuzz >/dev/null
mkdir -p build/fuzz-findings
if ! cmake --build --preset fuzz -j "${ZEMA_BUILD_JOBS:-$(nproc)}" >build/fuzz-findings/build.log 2>&1; then
  grep -E 'error|Error' build/fuzz-findings/build.log | head -20 >&2
  echo "scripts/fuzz.sh: the fuzz build failed (build/fuzz-findings/build.log)" >&2
  exit 1
fi

if [ "$what" = --all ]; then
  seconds=${2:-${ZEMA_FUZZ_SECONDS:-60}}
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/zema-fuzz.XXXXXX")
  names=() pids=()
  trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$scratch"' EXIT
  # A target is a corpus folder whose fuzzer this machine built (the gateway's needs its libraries).
  for seeds in tests/fuzz/corpus/*/; do
    name=$(basename "$seeds")
    [ -x "$bin/zema_fuzz_$name" ] || continue
    names+=("$name")
    run "$name" "$seconds" 1 "$scratch/$name" &
    pids+=($!)
  done
  failed=0
  for i in "${!names[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    summary "${names[$i]}" "$status"
    [ "$status" -eq 0 ] || failed=1
  done
  exit $failed
fi

[ -x "$bin/zema_fuzz_$what" ] || { echo "scripts/fuzz.sh: no target $what (there are: $(ls "$bin" | sed -n 's/^zema_fuzz_//p' | tr '\n' ' '))" >&2; exit 2; }
jobs=${ZEMA_FUZZ_JOBS:-1}
[ "$jobs" -le 6 ] || jobs=6
status=0
run "$what" "${2:-600}" "$jobs" "build/fuzz-corpus/$what" || status=$?
summary "$what" "$status"
exit $status
