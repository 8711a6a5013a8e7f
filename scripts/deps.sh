#!/usr/bin/env bash
# Installs the Debian packages that building and testing zema need, when they are missing.
set -euo pipefail
want=(cmake g++ make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev)
want+=(libmagic-dev libyara-dev)  # the host library: file type detection and scanner engine
want+=(help2man dpkg-dev unzip)  # release: manual pages from --help, package dependencies, the .zip check
# The c-icap service and its gateway tests: the server, Squid, content codings, curl, and brotli's tool
# and Python to check what comes back.
want+=(c-icap libicapapi-dev squid zlib1g-dev libbrotli-dev brotli curl python3)
want+=(nodejs node-parse5)  # the script finder's reference parser in the differential tests
# Documentation packages whose pages are the script finder's real-page corpus (tests/host).
want+=(doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc nodejs-doc git-doc)
want+=(libgmime-3.0-dev libmilter-dev)  # zema-milter: MIME parser and the milter library
want+=(miltertest postfix swaks)  # zema-milter's tests: milter driver, MTA, SMTP client
want+=("$@")
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # The tests run Postfix instances of their own; the system's stays unconfigured and stopped.
  if [[ " ${missing[*]} " == *" postfix "* ]] && command -v debconf-set-selections >/dev/null; then
    echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
