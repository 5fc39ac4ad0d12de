#!/bin/bash
# Builds the fitting step's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in its own build directory and runs it for
# FUZZ_SECONDS (default 60). Exits non-zero on a finding; the input is kept
# under $FUZZ_BUILD_DIR/findings.
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz-fit in the source tree)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz-fit}
seconds=${FUZZ_SECONDS:-60}
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$source_dir" -B "$build" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON -DVESK_FUZZ=ON -DVESK_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target fit_fuzz -j"$jobs" >"$build.build.log" 2>&1 ||
    { tail -50 "$build.build.log"; exit 1; }

mkdir -p "$build/findings" "$build/fuzz-corpus/fit"
log="$build/fuzz-fit.log"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/fuzz/fit_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/fit-" \
    "$build/fuzz-corpus/fit" >"$log" 2>&1
code=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
if [ $code -eq 0 ]; then
    echo "fit: ${runs:-?} executions in ${seconds} s, no finding"
else
    echo "fit: FINDING after ${runs:-?} executions (exit $code); log $log"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|deadly signal' "$log" | head -20
fi
exit $code
