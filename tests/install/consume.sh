#!/usr/bin/env bash
# Installs the SDK into a scratch prefix and uses it as a user would: the examples build
# against it as C++11 through the CMake package and through plain pkg-config, and the
# installed tavix, with no library path set, talks to the installed tavix-sim. The library,
# the programs and the package files all carry the one project version.
# Usage: consume.sh BUILD_DIR SOURCE_DIR ADDRESS
set -euo pipefail
build_dir=$1
source_dir=$2
address=$3
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null

cmake -S "$source_dir/examples" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# shellcheck disable=SC2046 # the flags are separate words
c++ -std=c++11 -pthread "$source_dir/examples/read_and_change_parameters.cpp" -o "$work/pc-parameters" \
  $(pkg-config --cflags --libs KtTavix)

# One version everywhere: the package files, the library's SONAME and what it and the
# programs report.
version=$(pkg-config --modversion KtTavix)
soname=$(objdump -p "$prefix/lib/libKtTavixDevice.so" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libKtTavixDevice.so.${version%%.*}" ] || { echo "SONAME $soname does not carry major ${version%%.*}"; exit 1; }
for program in tavix tavix-sim; do
  "$prefix/bin/$program" --version >"$work/version"
  [ "$(head -n1 "$work/version")" = "$program $version" ] || { cat "$work/version"; echo "$program --version is not $version"; exit 1; }
  grep -qx "libKtTavixDevice $version" "$work/version" || { cat "$work/version"; echo "$program reports another library"; exit 1; }
done
# The CMake package takes a request for its own major version and refuses another.
mkdir -p "$work/wanted"
for wanted in "${version%%.*}" "$((${version%%.*} + 1))"; do
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(Wanted LANGUAGES CXX)\nfind_package(KtTavix %s REQUIRED)\n' "$wanted" \
    >"$work/wanted/CMakeLists.txt"
  rc=0
  cmake -S "$work/wanted" -B "$work/wanted/build-$wanted" -DCMAKE_PREFIX_PATH="$prefix" >"$work/wanted.log" 2>&1 || rc=$?
  if [ "$wanted" = "${version%%.*}" ] && [ $rc -ne 0 ]; then cat "$work/wanted.log"; echo "find_package(KtTavix $wanted) failed"; exit 1; fi
  if [ "$wanted" != "${version%%.*}" ] && [ $rc -eq 0 ]; then echo "find_package(KtTavix $wanted) took version $version"; exit 1; fi
done

"$prefix/bin/tavix-sim" --address "$address" --no-discovery >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  grep -q "listening" "$work/sim.log" && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log"; echo "the installed tavix-sim did not start"; exit 1; }
  sleep 0.1
done
"$prefix/bin/tavix" info "$address" | grep -q "Sensor $address" || { echo "the installed tavix did not reach it"; exit 1; }
"$prefix/bin/tavix" set "$address" frame-rate 30
"$work/cmake/read_and_change_parameters" "$address" 40
LD_LIBRARY_PATH=$prefix/lib "$work/pc-parameters" "$address" 20
echo "installed SDK works"
