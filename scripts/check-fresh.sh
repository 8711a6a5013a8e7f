#!/usr/bin/env bash
# Fails when a package list that deps.sh installs would not install on a fresh machine of the kind the
# project runs on without removing or replacing something. The check is the machine's own
# fresh-apt-check (beside the project in shared/machine/), which simulates the install against a fresh
# machine's package set, so a developer machine that has drifted cannot hide a conflict. Installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
check=${ZEMA_FRESH_APT_CHECK:-../shared/machine/fresh-apt-check}
if [ ! -f "$check" ]; then
  # CI always has shared/ beside the clone: there a missing check is a failure, not a pass.
  if [ -n "${CI:-}" ]; then echo "error: no $check to check the package lists with" >&2; exit 1; fi
  echo "check-fresh: no $check here; the package lists are not checked against a fresh machine" >&2
  exit 0
fi
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
status=0
for purpose in $(bash scripts/deps.sh --purposes); do
  mapfile -t packages < <(bash scripts/deps.sh --list "$purpose")
  flags=()
  if [ "$purpose" = windows ]; then
    flags=(--i386)  # the i386 lists are needed to know wine32:i386; the Windows tests add it anyway
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
      $SUDO apt-get update -qq
    fi
  fi
  if ! bash "$check" "${flags[@]}" "${packages[@]}" >/tmp/check-fresh.$$ 2>&1; then
    echo "error: deps.sh's $purpose list (${packages[*]}) would not install on a fresh machine:" >&2
    sed 's/^/  /' /tmp/check-fresh.$$ >&2
    status=1
  else
    echo "$purpose: $(cat /tmp/check-fresh.$$)" >&2
  fi
done
rm -f /tmp/check-fresh.$$
exit $status
