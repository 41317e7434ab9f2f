#!/bin/sh
# Fails when a folder under tools/ or python/ includes the files of a sibling folder other
# than the host toolkit (tools/host). The exceptions are programs built from a sibling's
# library: tavix takes the viewer and the publisher, and the soak and the Python emulator
# module run the emulator in-process. Each offending include is printed as file:line: text.
# Usage: check_tool_includes.sh SOURCE_DIR
set -eu
cd "$1"

# The sibling folders a folder may include besides its own and tools/host.
allowed() {
  case $1 in
    tools/cli) echo "tools/view tools/publish" ;;
    tools/soak | python) echo "tools/sim" ;;
    *) echo "" ;;
  esac
}

status=0
for folder in tools/* python; do
  [ -d "$folder" ] || continue
  [ "$folder" != tools/host ] || continue
  # Lines such as: tools/publish/PublishConfig.cpp:6:#include "tools/cli/JsonText.h"
  found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tools/[a-z]+/' "$folder" || true)
  [ -n "$found" ] || continue
  while IFS= read -r line; do
    included=$(printf '%s\n' "$line" | sed -E 's/^[^"]*"(tools\/[a-z]+)\/.*/\1/')
    [ "$included" != "$folder" ] && [ "$included" != tools/host ] || continue
    case " $(allowed "$folder") " in
      *" $included "*) continue ;;
    esac
    echo "$line: $folder may include only its own files and tools/host"
    status=1
  done <<LINES
$found
LINES
done
exit $status
