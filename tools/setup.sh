#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what vesk needs from Debian's packages, then builds it.
#   tools/setup.sh run    build and start the program
#   tools/setup.sh test   build and run every test through CTest
set -eu
cd "$(dirname "$0")/.."
mode=${1:-build}

missing=""
for p in $(grep -v '^#' tools/debian-packages.txt); do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
if [ -n "$missing" ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
fi

werror=OFF
[ -n "${CI:-}" ] && werror=ON
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=$werror
cmake --build build -j "$(nproc)"

case "$mode" in
run)  exec build/vesk ;;
test) cd build && exec ctest --output-on-failure -j "$(nproc)" ;;
esac
