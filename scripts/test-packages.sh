#!/usr/bin/env bash
# The release as a user receives it: the .deb installed with apt on this machine, its zema-scan run on
# the bundled pages, its milter started by the unit's command line and c-icap by the sample
# configuration, an edited configuration kept by an upgrade; a tree installed with Debian's multiarch
# library folder; the .zip of the Windows build. Needs root (apt) and the release and win32 builds that scripts/test.sh made.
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
trap 'DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq zema >/dev/null; rm -rf "$scratch"' EXIT
check_scan /usr/bin/zema-scan
/usr/bin/zema-lex --version
dpkg -L zema | grep -q "/man1/zema-scan.1" || { echo "error: the package has no zema-scan(1)" >&2; exit 1; }
conffiles=$(dpkg-query -W -f='${Conffiles}' zema)
for file in /etc/zema/milter.conf /etc/zema/c-icap.conf; do
  grep -q " $file " <<<"$conffiles" || { echo "error: $file is not a conffile of the package" >&2; exit 1; }
done

echo "== package: the milter's unit as installed, an edited configuration kept by an upgrade" >&2
bash tests/package/installed_milter.sh /usr/lib/systemd/system/zema-milter.service /etc/zema/milter.conf
(cd build/release && cpack -G DEB -D CPACK_DEBIAN_PACKAGE_RELEASE=2 -B "$scratch/upgrade" >/dev/null)
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$scratch"/upgrade/zema_*-2_*.deb >/dev/null
grep -q "^socket inet:" /etc/zema/milter.conf || { echo "error: the upgrade replaced the edited milter.conf" >&2; exit 1; }

echo "== package: c-icap with the installed sample configuration" >&2
python3 tests/package/installed_icap.py /usr examples/hostile.html

DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -qq zema >/dev/null
trap 'rm -rf "$scratch"' EXIT
if [ -e /usr/bin/zema-scan ] || [ -e /usr/lib/libzema.so.0 ] || [ -e /etc/zema/milter.conf ]; then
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
# The tree keeps its configuration in P/etc, and its unit names the tree's own files.
grep -qx "ExecStart=$scratch/multiarch/sbin/zema-milter -f -c $scratch/multiarch/etc/zema/milter.conf" \
  "$scratch/multiarch/lib/systemd/system/zema-milter.service"
grep -q "^Service zema $scratch/multiarch/lib/x86_64-linux-gnu/zema/c-icap/srv_zema.so$" "$scratch/multiarch/etc/zema/c-icap.conf"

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
