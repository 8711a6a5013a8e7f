#!/usr/bin/env bash
# Builds zema and runs every test suite: Release, AddressSanitizer+UBSan, ThreadSanitizer, and the
# 32-bit Windows build (MinGW-w64), whose tests run under Wine; then every fuzz target for
# ZEMA_FUZZ_SECONDS (60 by default) at once.
set -euo pipefail
cd "$(dirname "$0")/.."
# Every package list must install on a fresh machine before anything is installed from it.
bash scripts/check-fresh.sh
bash scripts/deps.sh build gateway mail test corpus
# The lexer's corpus tests (template chunks against acorn, window resumes) read the npm corpus.
bash bench/setup-corpus.sh >/dev/null
export ZEMA_REQUIRE_CORPUS=1
jobs=$(nproc)
for preset in release asan tsan; do
  echo "== $preset" >&2
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The suites run with their own empty temporary directory, which must still be empty afterwards:
  # every spill file and scratch file they make has to be cleaned up.
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/zema-ctest-$preset.XXXXXX")
  TMPDIR="$tmp" ctest --preset "$preset" -j "$jobs"
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "error: the $preset tests left files in their temporary directory $tmp:" >&2
    ls -la "$tmp" >&2
    exit 1
  fi
  rmdir "$tmp"
done

echo "== win32" >&2
bash scripts/deps-win32.sh
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j "$jobs"
ctest --test-dir build/win32 -j "$jobs" --output-on-failure

echo "== packages" >&2
bash scripts/test-packages.sh

echo "== fuzz" >&2
bash scripts/fuzz.sh --all "${ZEMA_FUZZ_SECONDS:-60}"
