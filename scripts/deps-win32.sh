#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs, when it is missing: the MinGW-w64 cross compilers and
# Wine with its 32-bit loader (which needs the i386 architecture enabled first).
set -euo pipefail
cd "$(dirname "$0")/.."
want=(g++-mingw-w64-i686 wine wine32:i386)
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
      echo "enabling the i386 architecture for wine32" >&2
      $SUDO dpkg --add-architecture i386
    fi
    break
  fi
done
exec bash scripts/deps.sh "${want[@]}"
