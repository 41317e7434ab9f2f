#!/usr/bin/env bash
# Builds the Debian packages and the wheel from this checkout's last commit inside a new,
# minimal Debian 12 root, and there installs, uses and removes them (in-root.sh).
# Needs root and the fresh-root tool: ../shared/tools/fresh-root beside the checkout, or KT_FRESH_ROOT.
set -euo pipefail
cd "$(dirname "$0")/../.."
fresh_root=${KT_FRESH_ROOT:-../shared/tools/fresh-root}
if [ ! -f "$fresh_root" ]; then
  echo "no fresh-root tool at $fresh_root (set KT_FRESH_ROOT)" >&2
  exit 1
fi
start=$SECONDS
bash "$fresh_root" . 'bash tests/packaging/in-root.sh'
echo "packages and wheel checked in a fresh root in $((SECONDS - start)) s"
