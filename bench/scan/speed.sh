#!/usr/bin/env bash
# zema-scan's speed on the npm corpus: the tool itself with 1 and 8 workers (files and bytes per
# second, file reading and report included), then the in-memory benchmark for the split of the time
# between HTML parsing, the plug-in and YARA.
#   bash bench/scan/speed.sh [BUILD_DIR]   (a Release build; default build/scan-release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/scan-release}
[ -d bench/corpus/node_modules ] || bash bench/setup-corpus.sh
[ -d bench/corpus/scan-pages ] || node bench/scan/make-corpus.js 1000
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target zema-scan zema zema_bench_scan >/dev/null
scan="$build/tools/zema-scan/zema-scan --plugin $build/src/module/libzema.so --rules rules"
for j in 1 8; do
  summary=$($scan -j "$j" bench/corpus/scan-pages 2>&1 >/dev/null | tail -1)
  echo "zema-scan -j $j: $summary" | awk '{
    for (i = 1; i <= NF; i++) { if ($(i+1) ~ /^files/) f = $i; if ($(i+1) ~ /^bytes/) b = $i; if ($(i+1) ~ /^seconds/) s = $i }
    printf "%s\n  %.0f files/s, %.1f MB/s\n", $0, f / s, b / s / 1e6 }'
done
"$build/bench/scan/zema_bench_scan" --benchmark_min_time=3
