#!/usr/bin/env bash
# The gateway demo: installs what is missing, builds and installs zema (Release) into a prefix under
# build/, then runs an origin web server, c-icap with the zema service and Squid in front on loopback
# ports, fetches the hostile and benign pages through the proxy with curl and stops all it started.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh build gateway
build=${DEMO_BUILD:-build/demo-release}
prefix=build/demo-prefix
jobs=${JOBS:-$(nproc)}

echo "== building zema (Release) in $build" >&2
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEMA_BUILD_TESTS=OFF -DZEMA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
exec /usr/bin/python3 tests/gateway/demo.py "$prefix"
