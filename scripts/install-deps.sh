#!/usr/bin/env bash
# Installs, with apt-get, the Debian 12 packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libjpeg62-turbo-dev libpng-dev libcli11-dev libcpp-httplib-dev iproute2 util-linux
          chromium chromium-driver libjs-three python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
          doxygen libzmq3-dev python3-zmq mosquitto libmosquitto-dev python3-paho-mqtt openssl
          help2man)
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
