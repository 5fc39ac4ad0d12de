#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds vesk with AddressSanitizer and UndefinedBehaviorSanitizer in its own
# build directory and runs the unit tests and one end-to-end run there.
#   tools/check_sanitized.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-asan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DVESK_SANITIZE=ON -DVESK_BENCH=OFF \
    -DVESK_SANITIZED_CHECK=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)" -L unit
ctest --output-on-failure --no-tests=error -L e2e-smoke
