#!/usr/bin/env bash
# The host side is layered too: the plug-in's code (src/) and the SDK (include/) at the bottom, the host
# library (host/) on them, the front doors on top: zema-scan and zema-lex (tools/NAME/), the c-icap
# service and the milter (integrations/NAME/). A door includes its own headers and the layers below,
# never another door's, and of the host library only its public headers (the arguments after the
# root, as host/CMakeLists.txt lists them, and its generated install_layout.h); the host library
# includes nothing of a door. This script resolves every quoted include of host/, tools/ and
# integrations/ and fails on one that points upwards or sideways.
set -euo pipefail
root=$1
shift
public=" host/runtime/install_layout.h "
for header in "$@"; do public+="host/$header "; done
status=0
# The file a quoted include resolves to: beside the including file, in its own folder, then anywhere a
# build's include path could have led (the layers, every door's folder, tools/ and integrations/), so
# that an include which only works by a leak in the include path is found too.
resolve() {
  local file=$1 target=$2 own=$3 dir
  for dir in "$(dirname "$file")" "$own" "$root/host" "$root/src" "$root/include" "$root"/tools/*/ \
             "$root"/integrations/*/ "$root/tools" "$root/integrations"; do
    dir=${dir%/}
    if [ -e "$dir/$target" ] || [ -e "$dir/$target.in" ]; then
      realpath -m --relative-to="$root" "$dir/$target"
      return
    fi
  done
  echo "?"
}
check() {
  local own=$1 allowed=$2 file target found
  while IFS= read -r file; do
    while IFS= read -r target; do
      found=$(resolve "$file" "$target" "$own")
      case "$found" in
        \?) ;;  # a generated or system header: nothing of ours to place
        *)
          local ok=0 prefix
          for prefix in $allowed; do [[ "$found" == "$prefix"/* ]] && ok=1; done
          if [ "$own" != "$root/host" ] && [[ "$found" == host/* ]] && [[ "$public" != *" $found "* ]]; then
            echo "error: ${file#"$root"/} includes $found, which is not one of the host library's public headers" >&2
            status=1
          fi
          if [ $ok = 0 ]; then
            echo "error: ${file#"$root"/} includes $found, which is not below it" >&2
            status=1
          fi
          ;;
      esac
    done < <(sed -nE 's/^#include "([^"]+)".*/\1/p' "$file")
  done < <(find "$own" -name '*.h' -o -name '*.cc' -o -name '*.h.in')
}
check "$root/host" "host src include"
for door in "$root"/tools/*/ "$root"/integrations/*/; do
  door=${door%/}
  check "$door" "${door#"$root"/} host src include"
done
exit $status
