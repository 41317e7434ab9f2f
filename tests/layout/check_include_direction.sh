#!/bin/sh
# Fails when a source folder of the library includes a header of a folder that is not
# below it: framework, then protocol and net, then results, then device and discovery,
# then detect. Each offending include is printed as file:line: text.
# Usage: check_include_direction.sh SOURCE_DIR
set -eu
cd "$1"

level() {
  case $1 in
    framework) echo 0 ;;
    protocol | net) echo 1 ;;
    results) echo 2 ;;
    device | discovery) echo 3 ;;
    detect) echo 4 ;;
    *) echo -1 ;;
  esac
}

status=0
for folder in framework protocol net results device discovery detect; do
  own=$(level "$folder")
  # Lines such as: device/KtTavixDevice.cpp:9:#include "results/KtTavixDataWindowPool.h"
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' "$folder" || true)
  [ -n "$found" ] || continue
  while IFS= read -r line; do
    included=$(printf '%s\n' "$line" | sed -E 's/^[^"]*"([a-z]+)\/.*/\1/')
    other=$(level "$included")
    [ "$other" -ge 0 ] || continue
    if [ "$included" != "$folder" ] && [ "$other" -ge "$own" ]; then
      echo "$line: $folder may include only folders below it"
      status=1
    fi
  done <<LINES
$found
LINES
done
exit $status
