#!/usr/bin/env bash
# The release as a user receives it: the .deb installed with apt on this machine and its zema-scan run
# on the bundled pages; a tree installed with Debian's multiarch library folder; the .zip of the Windows
# build. Needs root (apt) and the release and win32 builds that scripts/test.sh made.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
pages=(examples/*.html examples/*.js)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zema-packages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# zema-scan on the bundled pages: exit status 1 (blocks blanked) and the hostile page's detection.
check_scan() {
  local scan=$1 status=0
  "$scan" --json "${pages[@]}" >"$scratch/out.json" 2>"$scratch/err.txt" || status=$?
  if [ "$status" -ne 1 ] || ! grep -q '"name":"HeapSpraySled"' "$scratch/out.json"; then
    echo "error: $scan on the bundled pages: exit status $status" >&2
    cat "$scratch/out.json" "$scratch/err.txt" >&2
    exit 1
  fi
}

echo "== package: .deb" >&2
(cd build/release && cpack -G DEB >/dev/null)
deb=$(ls build/release/zema_*_*.deb)
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if dpkg-query -W -f='${Status}' zema 2>/dev/null | grep -q 'install ok installed'; then
  echo "error: a zema package is already installed on this machine; not replacing it" >&2
  exit 1
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq zema >/dev/null; rm -rf "$scratch"' EXIT
check_scan /usr/bin/zema-scan
/usr/bin/zema-lex --version
dpkg -L zema | grep -q "/man1/zema-scan.1" || { echo "error: the package has no zema-scan(1)" >&2; exit 1; }
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq zema >/dev/null
trap 'rm -rf "$scratch"' EXIT
if [ -e /usr/bin/zema-scan ] || [ -e /usr/lib/libzema.so.0 ]; then
  echo "error: removing the package left its files behind" >&2
  exit 1
fi

echo "== package: multiarch library folder" >&2
cmake -S . -B build/multiarch -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib/x86_64-linux-gnu \
      -DZEMA_BUILD_TESTS=OFF -DZEMA_BUILD_BENCH=OFF >/dev/null
cmake --build build/multiarch -j "$jobs" >/dev/null
cmake --install build/multiarch --prefix "$scratch/multiarch" >/dev/null
test -e "$scratch/multiarch/lib/x86_64-linux-gnu/libzema.so"
check_scan "$scratch/multiarch/bin/zema-scan"

if [ -d build/win32 ]; then
  echo "== package: .zip of the Windows build" >&2
  (cd build/win32 && cpack -G ZIP >/dev/null)
  zip=$(ls build/win32/zema-*-win32.zip)
  listing=$(unzip -l "$zip")
  for want in bin/zema.dll bin/zema_support.dll bin/zema-lex.exe bin/libstdc++-6.dll lib/libzema_support.dll.a \
              include/zema/zema.h include/zema/version.h; do
    grep -q "$want" <<<"$listing" || { echo "error: $zip lacks $want" >&2; exit 1; }
  done
fi
echo "packages: ok" >&2
