#!/bin/sh
# SPDX-License-Identifier: MIT
# Static analysis of the program's sources: cppcheck, then clang-tidy with the
# checks in .clang-tidy. Fails on any finding.
#   tools/check_static.sh BUILD_DIR   (a configured build with compile_commands.json)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
sources=$(ls app/*.cpp gl/*.cpp picture/*.cpp platform/*.cpp ripple/*.cpp scene/*.cpp)

echo "== cppcheck"
cppcheck --enable=warning,performance,portability --std=c++17 --inline-suppr --quiet \
    --error-exitcode=1 -I . $sources

echo "== clang-tidy"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# shellcheck disable=SC2086
clang-tidy -p "$build" --quiet $sources >"$out" 2>/dev/null || true
if grep -E 'warning:|error:' "$out"; then
    echo "clang-tidy: findings above"
    exit 1
fi
echo "static analysis: clean"
