#!/usr/bin/env bash
# The script finder side by side with the peers doing the same job (find every script element's
# text), in one run, on bench/scan's script-heavy pages and on the documentation pages: reading the
# files only (the floor), the finder, zema-scan --no-scan -j 1 (its whole front end: the finder, the
# carriers and the plug-in's processing, without the scan), parse5 and htmlparser2. Each row runs ROUNDS times interleaved with the others; the table gives the median
# MB/s and the spread (min-max) across rounds, and each row's ratio to the finder's median.
#   bash bench/finder/compare.sh [BUILD_DIR] [ROUNDS]   (a Release build; default build/finder-bench, 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/finder-bench}
rounds=${2:-5}
bash scripts/deps.sh bench >&2
[ -d bench/corpus/node_modules ] || bash bench/setup-corpus.sh
[ -d bench/corpus/scan-pages ] || node bench/scan/make-corpus.js 1000
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${JOBS:-4}" --target zema_finder_files zema-scan zema >/dev/null
export NODE_PATH=/usr/share/nodejs
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
find bench/corpus/scan-pages -name '*.html' | sort > "$lists/scan-pages"
dpkg-query -L doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc nodejs-doc git-doc |
  grep '\.html$' | while read -r f; do [ -f "$f" ] && echo "$f"; done > "$lists/doc-pages"
mkdir "$lists/doc-tree"  # zema-scan takes folders: the documentation pages copied into one
n=0
while read -r f; do cp "$f" "$lists/doc-tree/$((n++)).html"; done < "$lists/doc-pages"

# Each runner prints "<bytes> <seconds>".
run() {
  local what=$1 corpus=$2 list="$lists/$2"
  case $what in
    read) "$build/bench/finder/zema_finder_files" --read-only "$list" | cut -d' ' -f1,2 ;;
    finder) "$build/bench/finder/zema_finder_files" "$list" | cut -d' ' -f1,2 ;;
    zema-scan)
      local dir=bench/corpus/scan-pages
      [ "$corpus" = doc-pages ] && dir="$lists/doc-tree"
      "$build/tools/zema-scan/zema-scan" --plugin "$build/src/module/libzema.so" --rules rules --no-scan -j 1 "$dir" \
        2>&1 >/dev/null | tail -1 | awk '{ for (i = 1; i < NF; i++) { if ($(i+1) ~ /^bytes/) b = $i; if ($(i+1) ~ /^seconds/) s = $i } print b, s }' ;;
    parse5|htmlparser2) node bench/finder/peer_find_scripts.js "$what" "$list" | cut -d' ' -f1,2 ;;
  esac
}

rows=(read finder zema-scan htmlparser2 parse5)
for corpus in scan-pages doc-pages; do
  echo "== $corpus: $(wc -l < "$lists/$corpus") files"
  for ((r = 0; r < rounds; r++)); do
    for row in "${rows[@]}"; do
      echo "$row $(run "$row" "$corpus")"
    done
  done | awk -v rounds="$rounds" '
    { mbs = $2 / $3 / 1e6; v[$1, n[$1]++] = mbs; order[$1] = NR <= 5 ? NR : order[$1] }
    END {
      for (row in n) {
        m = n[row]
        for (i = 0; i < m; i++) for (j = i + 1; j < m; j++) if (v[row, j] < v[row, i]) { t = v[row, i]; v[row, i] = v[row, j]; v[row, j] = t }
        med[row] = v[row, int(m / 2)]; lo[row] = v[row, 0]; hi[row] = v[row, m - 1]
      }
      printf "%-12s %10s %22s %16s\n", "", "MB/s", "spread (min-max)", "finder is x"
      for (k = 1; k <= 5; k++) for (row in order) if (order[row] == k)
        printf "%-12s %10.1f %10.1f-%-10.1f %12.2f\n", row, med[row], lo[row], hi[row], med["finder"] / med[row]
    }'
done
