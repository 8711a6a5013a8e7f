#!/usr/bin/env bash
# Installs the Debian packages of the named purposes that are missing, and never removes or replaces a
# package the machine has: every install runs with --no-remove, and a package that apt could only install
# by removing another stops the script with the package and the conflict named.
#
# Usage: deps.sh PURPOSE...       install the lists of these purposes
#        deps.sh --list PURPOSE   print one purpose's packages, a line each (for fresh-apt-check)
#        deps.sh --purposes       print the purposes
# PURPOSE: build, gateway, mail, test, corpus, fuzz, bench, windows (the last is installed by deps-win32.sh, which
# adds the i386 architecture first).
set -euo pipefail

declare -A lists
# build: compilers and the libraries zema-scan and the host library link: libmagic (file types), YARA
# (the scanner's engine), expat (XML documents); help2man makes the manual pages at build time.
lists[build]="cmake g++ make pkg-config libmagic-dev libyara-dev libexpat1-dev help2man"
# gateway: the c-icap service and its demo: the ICAP server and its library, Squid, the content codings,
# curl, and brotli's tool and Python to check what comes back.
lists[gateway]="c-icap libicapapi-dev squid zlib1g-dev libbrotli-dev brotli curl python3"
# mail: zema-milter (MIME parser and the milter library) and its tests' milter driver, MTA and SMTP client.
lists[mail]="libgmime-3.0-dev libmilter-dev miltertest postfix swaks"
# test: the test and benchmark frameworks, package checks (dpkg-shlibdeps, the .zip's listing), the
# script finder's reference parser (parse5 on the machine's Node.js) and the browser that judges it.
lists[test]="libgtest-dev libgmock-dev googletest libbenchmark-dev dpkg-dev unzip nodejs node-parse5 chromium"
# corpus: documentation packages whose HTML pages are the script finder's real-page corpus (tests/host).
# Each installs beside the machine's own Node.js (nodejs-doc does not: it conflicts with it).
lists[corpus]="doxygen-doc cmake-doc libjs-jquery-ui-docs sphinx-doc git-doc"
# fuzz: clang 14 and its libFuzzer runtime (scripts/fuzz.sh).
lists[fuzz]="clang libclang-rt-14-dev"
# bench: the peers the benchmarks measure against that come from Debian (bench/finder/compare.sh,
# bench/scan/peers.sh: YARA's tool and the antivirus scanner), and two more documentation packages whose
# pages bench/scan/peers.sh scans beside the corpus list's.
lists[bench]="node-htmlparser2 yara clamav python3.11-doc docutils-doc"
# windows: the MinGW-w64 cross compilers and Wine with its 32-bit loader.
lists[windows]="g++-mingw-w64-i686 wine wine32:i386"
order=(build gateway mail test corpus fuzz bench windows)

case ${1:-} in
  --purposes) printf '%s\n' "${order[@]}"; exit 0 ;;
  --list)
    [ -n "${lists[${2:-}]+set}" ] || { echo "deps.sh: no purpose '${2:-}' (one of: ${order[*]})" >&2; exit 2; }
    tr ' ' '\n' <<<"${lists[$2]}"; exit 0 ;;
  "") echo "usage: deps.sh PURPOSE... (one or more of: ${order[*]})" >&2; exit 2 ;;
esac

want=()
for purpose in "$@"; do
  [ -n "${lists[$purpose]+set}" ] || { echo "deps.sh: no purpose '$purpose' (one of: ${order[*]})" >&2; exit 2; }
  read -ra packages <<<"${lists[$purpose]}"
  want+=("${packages[@]}")
done
missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0

echo "installing ($*): ${missing[*]}" >&2
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
# Ask apt first, one package at a time, so that a conflict is reported with the package that causes it.
blocked=0
for p in "${missing[@]}"; do
  if ! out=$(apt-get -s --no-remove install "$p" 2>&1) || grep -q '^Remv ' <<<"$out"; then
    echo "deps.sh: $p cannot be installed without removing or replacing a package this machine has:" >&2
    { grep -E 'Conflicts|Breaks|Depends' <<<"$out" || true; } | head -n 10 | sed 's/^/  /' >&2
    # Without --no-remove apt names what it would take away; each such package's own Conflicts and
    # Breaks say why.
    while read -r _ victim version _; do
      why=$(dpkg-query -W -f='${Conflicts}, ${Breaks}' "$victim" 2>/dev/null | sed 's/^[ ,]*//; s/[ ,]*$//')
      echo "  it would remove $victim ${version//[][]/}${why:+ (which conflicts with or breaks: $why)}" >&2
    done < <(apt-get -s install "$p" 2>/dev/null | grep '^Remv ' || true)
    blocked=1
  fi
done
if ((blocked)); then
  echo "deps.sh: nothing was installed; install or free those packages by hand, or run without that purpose" >&2
  exit 1
fi
# The tests run Postfix instances of their own; the system's stays unconfigured and stopped.
if [[ " ${missing[*]} " == *" postfix "* ]] && command -v debconf-set-selections >/dev/null; then
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
fi
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-remove "${missing[@]}" >/dev/null
