#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the build and the tests need, when missing.
# Usage: install-deps.sh [--build]   (--build: only what building the library, the tools, the
# Python module and the packages needs, and what tests/packaging uses of them)
set -euo pipefail
build_packages=(cmake ninja-build g++ pkg-config libjpeg62-turbo-dev libpng-dev libcli11-dev libcpp-httplib-dev nlohmann-json3-dev libjs-three
                python3-dev pybind11-dev python3-pybind11 python3-numpy libzmq3-dev libmosquitto-dev
                help2man dpkg-dev file python3-venv iproute2 man-db)
test_packages=(clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev util-linux
               chromium chromium-driver python3-pytest doxygen python3-zmq mosquitto python3-paho-mqtt openssl)
packages=("${build_packages[@]}")
[ "${1:-}" = "--build" ] || packages+=("${test_packages[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root, or install them first)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
