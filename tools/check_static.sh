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
# A missing tool or compilation database is a failure, never a clean report.
command -v clang-tidy >/dev/null || { echo "clang-tidy: not installed"; exit 1; }
[ -f "$build/compile_commands.json" ] || { echo "clang-tidy: no $build/compile_commands.json"; exit 1; }
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
# shellcheck disable=SC2086
clang-tidy -p "$build" --quiet $sources >"$out" 2>"$err" || status=$?
if grep -E 'warning:|error:' "$out"; then
    echo "clang-tidy: findings above"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    cat "$out" "$err"
    echo "clang-tidy: ended with $status"
    exit 1
fi
echo "static analysis: clean"
