#!/usr/bin/env bash
# Run by run.sh inside a fresh Debian root, as root: builds the packages and the wheel,
# installs the packages with apt-get and uses them as a user does (the tools, a program
# built with pkg-config, one built with find_package, the Python module), removes them and
# checks that nothing is left behind; then installs the wheel into a virtual environment,
# with no library of the project installed, and uses it.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD
work=$(mktemp -d)
step() { echo "-- $1 (at $SECONDS s)"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
packages=(libkttavixdevice1 libkttavixdevice-dev kttavix-tools python3-kttavix)
# Discovery and the emulated sensors only ever run in a network namespace of their own.
in_namespace() { unshare --net bash -c 'ip link set lo up && "$@"' in_namespace "$@"; }
# Every path of the root file system but the ones that change by themselves or hold the work.
snapshot() {
  find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp -o -path /root \
    -o -path /var/cache -o -path /var/lib/apt -o -path /var/lib/dpkg -o -path /var/log \) -prune -o -print | sort
}

step "build dependencies"
bash scripts/install-deps.sh --build >"$work/deps.log" 2>&1 || { tail -n 40 "$work/deps.log"; fail "install-deps.sh"; }
step "packages and wheel"
cmake -S . -B build -G Ninja -DKT_BUILD_TESTS=OFF -DKT_BUILD_BENCH=OFF -DKT_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build -j "$(nproc)" --target package wheel >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log"; fail "the package and wheel targets"; }
ls -l build/packages build/dist

snapshot >"$work/before"
step "apt-get install ./*.deb"
(cd build/packages && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./*.deb) >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install"; }
for p in "${packages[@]}"; do dpkg -L "$p"; done | grep -vx '/\.' | sort -u >"$work/owned"
outside=$(grep -vE '^/usr(/|$)' "$work/owned" || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"

step "one version"
version=$(pkg-config --modversion KtTavix)
[ "$(tavix --version | head -n1)" = "tavix $version" ] || fail "tavix --version: $(tavix --version)"
[ "$(tavix-sim --version | head -n1)" = "tavix-sim $version" ] || fail "tavix-sim --version: $(tavix-sim --version)"
tavix --version | grep -qx "libKtTavixDevice $version" || fail "tavix uses another library"
tavix --version | grep -q "^revision " || fail "tavix names no revision, built from a git checkout"
[ "$(/usr/bin/python3 -c 'import kttavix; print(kttavix.__version__)')" = "$version" ] || fail "kttavix.__version__"
[ -e "/usr/lib/libKtTavixDevice.so.${version%%.*}" ] || fail "no libKtTavixDevice.so.${version%%.*}"

step "manual pages and completion"
commands=$(tavix --help | sed -n '/^Subcommands:/,/^$/p' | grep -oE '^  [a-z][a-z-]*' | tr -d ' ')
man_tavix=$(MANWIDTH=120 man tavix 2>/dev/null)
for command in $commands; do
  grep -q "tavix $command\$" <<<"$man_tavix" || fail "man tavix shows no $command"
done
man_sim=$(MANWIDTH=120 man tavix-sim 2>/dev/null)
grep -q -- "--replay" <<<"$man_sim" || fail "man tavix-sim shows no --replay"
offered=$(bash -c 'source /usr/share/bash-completion/completions/tavix; COMP_WORDS=(tavix ""); COMP_CWORD=1; _tavix
                   printf "%s\n" "${COMPREPLY[@]}"')
[ "$(sort <<<"$offered")" = "$(sort <<<"$commands")" ] || fail "tavix <TAB><TAB> offers: $offered"

step "programs built against the packages"
cat >"$work/version.cpp" <<'PROGRAM'
#include <KtTavix.h>
#include <cstdio>
int main() { std::printf("%s\n", KtGetLibraryVersion()); }
PROGRAM
# shellcheck disable=SC2046 # the flags are separate words
c++ -std=c++11 "$work/version.cpp" -o "$work/pc-version" $(pkg-config --cflags --libs KtTavix)
[ "$("$work/pc-version")" = "$version" ] || fail "the pkg-config program reports $("$work/pc-version")"
{ cmake -S examples -B "$work/examples" -G Ninja && cmake --build "$work/examples"; } >"$work/examples.log" 2>&1 ||
  { cat "$work/examples.log"; fail "the examples with find_package"; }
mkdir -p "$work/wanted"
for wanted in "${version%.*}" "$((${version%%.*} + 1)).0"; do
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(Wanted LANGUAGES CXX)\nfind_package(KtTavix %s REQUIRED)\n' "$wanted" \
    >"$work/wanted/CMakeLists.txt"
  rc=0
  cmake -S "$work/wanted" -B "$work/wanted/build-$wanted" >"$work/wanted.log" 2>&1 || rc=$?
  if [ "$wanted" = "${version%.*}" ]; then [ $rc -eq 0 ] || { cat "$work/wanted.log"; fail "find_package(KtTavix $wanted)"; }
  else [ $rc -ne 0 ] || fail "find_package(KtTavix $wanted) took $version"; fi
done

step "tavix-sim, tavix list, the programs and python3 in a private network namespace"
cat >"$work/use.sh" <<'USE'
set -euo pipefail
work=$1
tavix-sim --address 127.0.0.5 >"$work/sim.log" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q listening "$work/sim.log" && break; sleep 0.1; done
tavix list | tee "$work/list.txt"
grep -q "^tavix-sim-1 .*127\.0\.0\.5 " "$work/list.txt"
"$work/examples/read_and_change_parameters" 127.0.0.5 40 >/dev/null
/usr/bin/python3 - <<'PYTHON'
import kttavix
simulator = kttavix.Simulator(address="127.0.0.9", fps=200)
simulator.start()
with kttavix.Device("127.0.0.9") as device, device.stream() as stream:
    frames = list(stream.frames(count=5))
simulator.stop()
assert len(frames) == 5 and all(frame.points.shape[1] == 3 for frame in frames)
library = [line.split()[-1] for line in open("/proc/self/maps") if "libKtTavixDevice" in line][0]
assert library.startswith("/usr/lib/"), library
print("python3 streamed", len(frames), "frames through", library)
PYTHON
USE
in_namespace bash "$work/use.sh" "$work" || fail "using the installed packages"

step "apt-get purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$work/purge.log" 2>&1 ||
  { cat "$work/purge.log"; fail "apt-get purge"; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q " installed"; then fail "$p is still installed"; fi
done
while read -r path; do
  if [ -e "$path" ] && [ ! -d "$path" ]; then fail "left behind: $path"; fi
done <"$work/owned"
snapshot >"$work/after"
diff "$work/before" "$work/after" || fail "the packages left the file system changed (above)"
if ldconfig -p | grep -q KtTavix; then fail "the loader still knows a KtTavix library"; fi

step "the wheel in a virtual environment"
python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install -q --no-index "$source_dir"/build/dist/kttavix-*.whl
cat >"$work/wheel.py" <<'PYTHON'
import sys
import kttavix
assert kttavix.__file__.startswith(sys.prefix), kttavix.__file__
simulator = kttavix.Simulator(address="127.0.0.9", fps=200)
simulator.start()
with kttavix.Device("127.0.0.9") as device, device.stream() as stream:
    frames = list(stream.frames(count=5))
simulator.stop()
assert len(frames) == 5
libraries = {line.split()[-1] for line in open("/proc/self/maps") if "libKt" in line}
assert libraries and all(path.startswith(sys.prefix) for path in libraries), libraries
print("the wheel streamed", len(frames), "frames through", sorted(libraries))
PYTHON
in_namespace "$work/venv/bin/python" "$work/wheel.py" || fail "the wheel"
"$work/venv/bin/pip" uninstall -y -q kttavix
[ -z "$(find "$work/venv" -name 'kttavix*' -o -name 'libKt*')" ] || fail "pip uninstall left files"
rm -rf "$work"
step "packages and wheel installed, used and removed"
