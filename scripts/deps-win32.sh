#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs, when it is missing: the MinGW-w64 cross compilers and
# Wine with its 32-bit loader (deps.sh's windows list), which needs the i386 architecture enabled first.
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "enabling the i386 architecture for wine32" >&2
  $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
fi
exec bash scripts/deps.sh windows
