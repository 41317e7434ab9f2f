#!/bin/sh
# Fails when a folder under tools/ or python/ includes the files of a sibling folder other
# than the host toolkit (tools/host). The exceptions are programs built from a sibling's
# library: tavix takes the viewer and the publisher, and the soak and the Python emulator
# module run the emulator in-process. Each offending include is printed as file:line: text.
# Usage: check_tool_includes.sh SOURCE_DIR
set -eu
cd "$1"
# Lines such as: tools/publish/PublishConfig.cpp:6:#include "tools/cli/JsonText.h"
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"tools/[a-z]+/' tools python | awk '
  BEGIN {
    allowed["tools/cli tools/view"] = allowed["tools/cli tools/publish"] = 1
    allowed["tools/soak tools/sim"] = allowed["python tools/sim"] = 1
  }
  {
    split($0, path, "/")
    folder = path[1] == "python" ? "python" : path[1] "/" path[2]
    match($0, /"tools\/[a-z]+\//)
    included = substr($0, RSTART + 1, RLENGTH - 2)
    if (folder == "tools/host" || included == folder || included == "tools/host" || (folder " " included) in allowed)
      next
    print $0 ": " folder " may include only its own files and tools/host"
    failed = 1
  }
  END { exit failed }'
