#!/usr/bin/env bash
# Installs the benchmark corpus from the npm registry into bench/corpus/ (git-ignored, never committed):
# freely licensed JavaScript libraries to lex (their plain and their minified builds), plus acorn and esprima, the tokenizers that
# bench/compare-peers measures against. Versions are pinned so that figures compare across runs.
# Package install scripts are not run: only the packages' files are needed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/corpus"
mkdir -p "$corpus"
libraries=(jquery@3.7.1 lodash@4.17.21 d3@7.9.0 moment@2.30.1 angular@1.8.3 vue@2.7.16)
peers=(acorn@8.14.0 esprima@4.0.1)
if [ ! -f "$corpus/package.json" ]; then
  printf '{ "name": "zema-bench-corpus", "private": true }\n' > "$corpus/package.json"
fi
npm install --prefix "$corpus" --ignore-scripts --no-audit --no-fund --loglevel=error \
  "${libraries[@]}" "${peers[@]}" >&2
# The files lexed, unminified library builds.
m="$corpus/node_modules"
files=(
  "$m/jquery/dist/jquery.js"
  "$m/lodash/lodash.js"
  "$m/d3/dist/d3.js"
  "$m/moment/moment.js"
  "$m/angular/angular.js"
  "$m/vue/dist/vue.js"
)
: > "$corpus/files.txt"
for f in "${files[@]}"; do
  [ -f "$f" ] || { echo "setup-corpus: missing $f" >&2; exit 1; }
  echo "$f" >> "$corpus/files.txt"
done
# The same libraries' minified builds: short tokens, few blanks (bench/compare-builds --files).
minified=(
  "$m/jquery/dist/jquery.min.js"
  "$m/lodash/lodash.min.js"
  "$m/d3/dist/d3.min.js"
  "$m/moment/min/moment.min.js"
  "$m/angular/angular.min.js"
  "$m/vue/dist/vue.min.js"
)
: > "$corpus/min-files.txt"
for f in "${minified[@]}"; do
  [ -f "$f" ] || { echo "setup-corpus: missing $f" >&2; exit 1; }
  echo "$f" >> "$corpus/min-files.txt"
done
echo "setup-corpus: $(wc -l < "$corpus/files.txt") files listed in $corpus/files.txt," \
  "$(wc -l < "$corpus/min-files.txt") in $corpus/min-files.txt" >&2
