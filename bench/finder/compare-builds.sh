#!/usr/bin/env bash
# Two builds of the script finder side by side (zema_finder_files of each, e.g. before and after a
# change) on the documentation pages: the two take turns on one core, A then B, then B then A, so
# that both meet the machine in the same state; printed are each side's median MB/s and the median of
# B's throughput over A's per turn with its quartiles. Running a build against itself shows the noise.
#   bash bench/finder/compare-builds.sh A B [TURNS] [CORE]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: bench/finder/compare-builds.sh A B [TURNS] [CORE]" >&2; exit 2; }
a=$1 b=$2 turns=${3:-20} core=${4:-1}
for bin in "$a" "$b"; do [ -x "$bin" ] || { echo "compare-builds: no zema_finder_files at $bin" >&2; exit 2; }; done
list=$(mktemp)
trap 'rm -f "$list"' EXIT
dpkg-query -L doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc git-doc 2>/dev/null |
  grep '\.html$' | while read -r f; do [ -f "$f" ] && echo "$f"; done > "$list"
[ -s "$list" ] || { echo "compare-builds: no documentation pages; scripts/deps.sh corpus installs them" >&2; exit 2; }
mbs() { taskset -c "$core" "$1" "$list" | awk '{ printf "%.3f\n", $1 / $2 / 1e6 }'; }
mbs "$a" >/dev/null; mbs "$b" >/dev/null  # the files into the page cache
for ((t = 0; t < turns; t++)); do
  if ((t % 2 == 0)); then x=$(mbs "$a"); y=$(mbs "$b"); else y=$(mbs "$b"); x=$(mbs "$a"); fi
  echo "$x $y"
done | sort -n -k1 | awk -v files="$(wc -l < "$list")" '
  { a[NR] = $1; b[NR] = $2; r[NR] = $2 / $1 }
  function median(v, n,   i, j, t, w) { for (i = 1; i <= n; i++) w[i] = v[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (w[j] < w[i]) { t = w[i]; w[i] = w[j]; w[j] = t }
    q1 = w[int((n + 3) / 4)]; q3 = w[int((3 * n + 1) / 4)]; return w[int((n + 1) / 2)] }
  END {
    printf "%d pages, %d turns\n", files, NR
    printf "A  %8.1f MB/s (median)\n", median(a, NR)
    printf "B  %8.1f MB/s (median)\n", median(b, NR)
    m = median(r, NR); printf "B/A %7.3f (quartiles %.3f-%.3f)\n", m, q1, q3
  }'
