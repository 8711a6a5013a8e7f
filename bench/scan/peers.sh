#!/usr/bin/env bash
# zema-scan side by side with the raw-byte scanners on the same pages, with one rule (one-rule.yar):
# `yara -p 1 -r` and `yara -p N -r` over the files, the antivirus scanner (clamscan, with a database of
# the same YARA rule; N processes through xargs for -j N), and zema-scan -j 1 and -j N. The pages are the
# HTML pages of Debian documentation packages (the bench list of scripts/deps.sh) and bench/scan's
# script-heavy pages, copied into bench/corpus/peer-pages. Each row runs ROUNDS times, interleaved with
# the others; the table gives the median MB/s, the spread (min-max) and the ratio to `yara -p 1`.
#   bash bench/scan/peers.sh [BUILD_DIR] [ROUNDS] [N]   (a Release build; default build/release, 5, 8)
# CPUS=LIST pins every tool to those cores (taskset -c): the -j 1 rows to the first, the -j N rows to all.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
rounds=${2:-5}
jobs=${3:-8}
bash scripts/deps.sh corpus bench >&2
[ -d bench/corpus/node_modules ] || bash bench/setup-corpus.sh
[ -d bench/corpus/scan-pages ] || node bench/scan/make-corpus.js 1000
cmake --build "$build" -j "${JOBS:-4}" --target zema-scan zema >/dev/null
pages=bench/corpus/peer-pages
if [ ! -d "$pages" ]; then
  mkdir -p "$pages.tmp/doc"
  n=0
  dpkg-query -L doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc git-doc python3.11-doc docutils-doc |
    grep '\.html$' | while read -r f; do [ -f "$f" ] && cp -L "$f" "$pages.tmp/doc/$((n++)).html"; done
  cp -r bench/corpus/scan-pages "$pages.tmp/samples"
  mv "$pages.tmp" "$pages"
fi
rule=bench/scan/one-rule.yar
bytes=$(find "$pages" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
files=$(find "$pages" -type f | wc -l)
first=""; all=""
if [ -n "${CPUS:-}" ]; then first="taskset -c ${CPUS%%[,-]*}"; all="taskset -c $CPUS"; fi
scan="$build/tools/zema-scan/zema-scan --plugin $build/src/module/libzema.so --rules $rule"

# Each runner scans the pages once and fails if the tool reports a match or an error.
run() {
  case $1 in
    yara-1) $first yara -p 1 -r "$rule" "$pages" ;;
    yara-N) $all yara -p "$jobs" -r "$rule" "$pages" ;;
    clamscan-1) $first clamscan --infected --no-summary -d "$rule" -r "$pages" ;;
    clamscan-N) find "$pages" -type f -print0 | $all xargs -0 -P "$jobs" -n 200 clamscan --infected --no-summary -d "$rule" ;;
    zema-scan-1) $first $scan -j 1 "$pages" 2>/dev/null ;;
    zema-scan-N) $all $scan -j "$jobs" "$pages" 2>/dev/null ;;
  esac
}
tools=(yara-1 yara-N clamscan-1 clamscan-N zema-scan-1 zema-scan-N)
results=$(mktemp)
trap 'rm -f "$results"' EXIT
# Each tool finds the rule's string in a page that has it (the rule loaded), then reads the pages once
# to warm the cache.
marker=$(mktemp -d)
printf '<script>var a = "zq9xw7-bench-marker";</script>\n' > "$marker/marker.html"
for t in "${tools[@]}"; do
  [ -n "$(pages=$marker run "$t")" ] || { echo "peers: $t did not find the rule's string" >&2; exit 1; }
  run "$t" >/dev/null || { echo "peers: $t failed" >&2; exit 1; }
done
rm -rf "$marker"
for ((r = 1; r <= rounds; ++r)); do
  for t in "${tools[@]}"; do
    start=$(date +%s.%N)
    out=$(run "$t")
    end=$(date +%s.%N)
    [ -z "$out" ] || { echo "peers: $t reported: $out" >&2; exit 1; }
    echo "$t $start $end" >> "$results"
  done
done
echo "$files files, $((bytes / 1000000)) MB; $rounds rounds; N = $jobs${CPUS:+; cores $CPUS}"
awk -v bytes="$bytes" -v n="$jobs" '
  { mbps = bytes / ($3 - $2) / 1e6; k = ++count[$1]; v[$1, k] = mbps }
  END {
    split("yara-1 yara-N clamscan-1 clamscan-N zema-scan-1 zema-scan-N", order, " ")
    for (i = 1; i <= 6; ++i) {
      t = order[i]; c = count[t]
      for (a = 1; a <= c; ++a) for (b = a + 1; b <= c; ++b) if (v[t, b] < v[t, a]) { x = v[t, a]; v[t, a] = v[t, b]; v[t, b] = x }
      med[t] = c % 2 ? v[t, (c + 1) / 2] : (v[t, c / 2] + v[t, c / 2 + 1]) / 2; lo[t] = v[t, 1]; hi[t] = v[t, c]
    }
    printf "%-22s %10s %17s %10s\n", "tool", "MB/s", "spread", "x yara -p 1"
    for (i = 1; i <= 6; ++i) {
      t = order[i]; name = t; sub(/-1$/, " -j 1", name); sub(/-N$/, " -j " n, name)
      sub(/^yara -j/, "yara -p", name)
      printf "%-22s %10.1f %8.1f-%-8.1f %10.2f\n", name, med[t], lo[t], hi[t], med[t] / med["yara-1"]
    }
    printf "zema-scan -j %d / -j 1: %.2fx; yara: %.2fx\n", n, med["zema-scan-N"] / med["zema-scan-1"], med["yara-N"] / med["yara-1"]
  }' "$results"
