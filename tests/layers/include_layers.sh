#!/usr/bin/env bash
# The plug-in's code is layered: text <- services, object; services <- stream <- lexer <- processor <- module
# (the object layer sits beside services at the bottom). A folder under src/ includes only its own headers
# and those of the layers below it; this script fails on any include that points upwards or sideways.
set -euo pipefail
src=$1
declare -A below=(
  [text]=""
  [services]="text"
  [object]="text"
  [stream]="text services"
  [lexer]="text services stream"
  [processor]="text services object stream lexer"
  [module]="text services object stream lexer processor"
)
status=0
for layer in "${!below[@]}"; do
  [ -d "$src/$layer" ] || continue
  allowed=" $layer ${below[$layer]} "
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([a-z_0-9]+)\/.*/\1/' <<<"$hit")
    if [ -n "${below[$target]+set}" ] && [[ "$allowed" != *" $target "* ]]; then
      echo "error: ${file#"$src"/} includes from $target, which is not below $layer" >&2
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_0-9]+/' "$src/$layer" || true)
done
for folder in "$src"/*/; do
  name=$(basename "$folder")
  if [ -z "${below[$name]+set}" ]; then
    echo "error: src/$name has no place in the layers listed in $(basename "$0")" >&2
    status=1
  fi
done
exit $status
