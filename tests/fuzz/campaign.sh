#!/bin/bash
# SPDX-License-Identifier: MIT
# A long fuzz campaign over the readers' in-memory targets, for the record
# rather than for CI: CAMPAIGN_RUNS executions per format (default 10.2
# million) spread over CAMPAIGN_WORKERS jobs (default 6), then the corpus
# minimised with -merge=1 into $FUZZ_BUILD_DIR/campaign/min/FORMAT. Prints
# executions, executions per second and findings per format. Build the
# targets first (tests/fuzz/run_fuzz.sh does, with FUZZ_SECONDS=1).
#   FUZZ_BUILD_DIR    the fuzz build (default: build-fuzz in the source tree)
#   CAMPAIGN_FORMATS  default "bmp jpeg png tga heif webp jxl"
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
runs=${CAMPAIGN_RUNS:-10200000}
workers=${CAMPAIGN_WORKERS:-6}
formats=${CAMPAIGN_FORMATS:-bmp jpeg png tga heif webp jxl}
bin="$build/tests/fuzz"
top="$build/campaign"
mkdir -p "$top"

for format in $formats; do
    work="$top/$format"
    corpus="$work/corpus"
    findings="$work/findings"
    rm -rf "$work"
    mkdir -p "$corpus" "$findings"
    cp "$build/fuzz-seeds/picture/$format"/* "$corpus"/ 2>/dev/null
    [ -d "$source_dir/tests/fuzz/corpus/$format" ] && cp "$source_dir/tests/fuzz/corpus/$format"/* "$corpus"/ 2>/dev/null
    start=$(date +%s)
    (cd "$work" && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        LSAN_OPTIONS=suppressions="$here/lsan.supp":print_suppressions=0 \
        "$bin/${format}_fuzz" -jobs="$workers" -workers="$workers" \
        -runs=$((runs / workers)) -timeout=10 -rss_limit_mb=1024 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >/dev/null 2>&1)
    end=$(date +%s)
    total=0
    for log in "$work"/fuzz-*.log; do
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        total=$((total + ${n:-0}))
    done
    seconds=$((end - start))
    [ "$seconds" -gt 0 ] || seconds=1
    found=$(ls "$findings" | wc -l)
    mkdir -p "$top/min/$format"
    rm -f "$top/min/$format"/*
    "$bin/${format}_fuzz" -merge=1 -max_len=16384 "$top/min/$format" "$corpus" \
        >"$work/merge.log" 2>&1
    echo "$format: $total executions in $seconds s ($((total / seconds))/s over $workers jobs)," \
        "$found findings, $(ls "$corpus" | wc -l) inputs minimised to $(ls "$top/min/$format" | wc -l)"
done
