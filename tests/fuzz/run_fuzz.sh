#!/bin/bash
# Builds the picture loader's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in its own build directory, writes the seed
# corpus, and fuzzes the BMP, JPEG and TGA paths for FUZZ_SECONDS each
# (default 60). Exits non-zero when any run finds a fault; the failing input is
# kept under $FUZZ_BUILD_DIR/findings.
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz in the source tree)
#   FUZZ_SECONDS    seconds per path (default 60)
#   FUZZ_FORMATS    paths to fuzz (default "bmp jpg tga")
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
formats=${FUZZ_FORMATS:-bmp jpg tga}
jobs=$(nproc 2>/dev/null || echo 4)

cmake -S "$source_dir" -B "$build" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON -DVESK_FUZZ=ON -DVESK_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target loader_fuzz loader_fuzz_corpus -j"$jobs" >"$build.build.log" 2>&1 ||
    { tail -50 "$build.build.log"; exit 1; }

bin="$build/tests/fuzz"
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$bin/loader_fuzz_corpus" "$seeds" || exit 1
mkdir -p "$build/findings"

status=0
for format in $formats; do
    corpus="$build/fuzz-corpus/$format"
    log="$build/fuzz-$format.log"
    mkdir -p "$corpus"
    VESK_FUZZ_FORMAT=$format UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$bin/loader_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$build/findings/$format-" \
        "$corpus" "$seeds/$format" >"$log" 2>&1
    code=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    if [ $code -eq 0 ]; then
        echo "$format: ${runs:-?} executions in ${seconds} s, no finding"
    else
        echo "$format: FINDING after ${runs:-?} executions (exit $code); log $log"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|deadly signal' "$log" | head -20
        status=1
    fi
done
exit $status
