#!/usr/bin/env bash
# The demo: builds the tools, then, inside a private network namespace (so that discovery
# broadcasts never reach a real network), starts an emulated sensor and runs tavix list,
# tavix info and a two-second tavix stream with a PLY export and a range image.
# Usage: scripts/demo.sh [build-dir]   (default build-demo; the files go to out/demo/)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-demo}
out=$PWD/out/demo
address=127.0.0.5

if [ "${TAVIX_DEMO_STAGE:-}" != namespace ]; then
  bash scripts/install-deps.sh
  echo "== building tavix and tavix-sim in $build"
  cmake -S . -B "$build" -G Ninja -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" --target tavix tavix-sim -j "$(nproc)"
  mkdir -p "$out"
  if [ "$(id -u)" -eq 0 ]; then
    isolate=(unshare --net)
  else
    isolate=(unshare --user --map-root-user --net)
  fi
  exec env TAVIX_DEMO_STAGE=namespace "${isolate[@]}" bash "$0" "$build"
fi

# From here on: inside the private namespace, where only loopback exists.
ip link set lo up
tavix=$build/tools/cli/tavix
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap stop_sim EXIT
trap 'stop_sim; exit 130' INT
trap 'stop_sim; exit 143' TERM

echo "== starting tavix-sim on $address (log: $out/sim.log)"
"$build/tools/sim/tavix-sim" --address "$address" >"$out/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "listening" "$out/sim.log" 2>/dev/null && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$out/sim.log"; echo "tavix-sim did not start" >&2; exit 1; }
  sleep 0.1
done

echo "== tavix list"
"$tavix" list
echo
echo "== tavix info $address"
"$tavix" info "$address"
echo
echo "== tavix stream $address --duration 2s"
"$tavix" stream "$address" --duration 2s --output "$out/points.ply" --range-image "$out/range.png"
stop_sim

echo
echo "== demo finished; files in $out:"
echo "   points.ply  the streamed 3D points (binary PLY)"
echo "   range.png   the profiles stacked into a height map: the objects that passed the laser line"
echo "   sim.log     what the emulated sensor saw"
