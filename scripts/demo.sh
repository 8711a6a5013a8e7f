#!/usr/bin/env bash
# The main job: installs what is missing, builds zema (Release), installs it into a prefix under build/
# and scans the bundled examples with the installed zema-scan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build
build=${DEMO_BUILD:-build/demo-release}
prefix=build/demo-prefix
out=build/demo-output
jobs=${JOBS:-$(nproc)}

echo "== building zema (Release) in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMA_BUILD_TESTS=OFF -DZEMA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$prefix" "$out"
cmake --install "$build" --prefix "$prefix" >/dev/null
scan="$prefix/bin/zema-scan"

status=0
echo
pages=(examples/*.html examples/*.js)  # the bundled pages; examples/ also holds the SDK examples
echo "== $scan -j 1 -o $out ${pages[*]}"
echo "   (blanked: a scanner rule matched; a block of 20480 bytes or more is scanned in overlapping windows)"
"$scan" -j 1 -o "$out" "${pages[@]}" || status=$?
echo "   exit status $status: 0 nothing found, 1 blocks blanked or removed, 2 an error"

echo
echo "== the same page before and after: diff examples/hostile.html $out/hostile.html"
diff examples/hostile.html "$out/hostile.html" || true

echo
echo "== every kind of script carrier, before and after: diff examples/carriers.html $out/carriers.html"
diff examples/carriers.html "$out/carriers.html" || true

echo
echo "== with the policy that removes scripts: $scan --remove-scripts examples/benign.html"
"$scan" --remove-scripts examples/benign.html || true

echo
echo "== the same as JSON lines: $scan --json examples/utf16le.html examples/large.html"
"$scan" --json examples/utf16le.html examples/large.html || true

[ "$status" -le 1 ]
