#!/bin/bash
# SPDX-License-Identifier: MIT
# Builds the picture loader's libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build directory, writes the seed
# corpus (the HEIF, WebP and JPEG XL seeds encoded from its PNG sources with
# avifenc, heif-enc, cwebp, img2webp, exiftool and cjxl: a missing tool fails
# the run), then fuzzes each reader in memory (bmp_fuzz, jpeg_fuzz, png_fuzz,
# tga_fuzz, heif_fuzz, webp_fuzz, jxl_fuzz, seeded also with the kept corpus
# in tests/fuzz/corpus) for
# FUZZ_SECONDS each, and TTexture's own paths through files (loader_fuzz: BMP,
# JPEG, TGA) for LOADER_SECONDS each, and the fitting step (fit_fuzz) for
# FIT_SECONDS. Exits non-zero when any run finds a fault; the failing input is
# kept under $FUZZ_BUILD_DIR/findings.
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz in the source tree)
#   FUZZ_SECONDS    seconds per reader (default 40)
#   LOADER_SECONDS  seconds per TTexture path (default 20; 0 skips them)
#   FIT_SECONDS     seconds for the fitting step (default 60; 0 skips it)
#   FUZZ_FORMATS    formats to fuzz (default "bmp jpeg png tga heif webp jxl"; "jpg" means jpeg)
set -u
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD_DIR:-$source_dir/build-fuzz}
seconds=${FUZZ_SECONDS:-40}
loader_seconds=${LOADER_SECONDS:-20}
fit_seconds=${FIT_SECONDS:-60}
formats=${FUZZ_FORMATS:-bmp jpeg png tga heif webp jxl}
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$source_dir" -B "$build" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=ON -DVESK_FUZZ=ON -DVESK_BENCH=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target loader_fuzz loader_fuzz_corpus bmp_fuzz jpeg_fuzz png_fuzz \
    tga_fuzz heif_fuzz webp_fuzz jxl_fuzz fit_fuzz -j"$jobs" >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }

bin="$build/tests/fuzz"
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$bin/loader_fuzz_corpus" "$seeds" || exit 1
"$here/encode_seeds.sh" "$seeds/sources" "$seeds/picture" || exit 1
mkdir -p "$build/findings"

status=0
# run NAME TARGET SECONDS CORPUS SEED-DIR…, with extra_env in the environment
# and inputs of at most max_len bytes.
max_len=16384
run() {
    local name=$1 target=$2 secs=$3 corpus=$4
    shift 4
    local log="$build/fuzz-$name.log"
    mkdir -p "$corpus"
    env "${extra_env[@]}" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        LSAN_OPTIONS=suppressions="$here/lsan.supp":print_suppressions=0 \
        "$bin/$target" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
        "$corpus" "$@" >"$log" 2>&1
    local code=$?
    local runs rate
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    if [ $code -eq 0 ]; then
        echo "$name: ${runs:-?} executions in ${secs} s (${rate:-?}/s), no finding"
    else
        echo "$name: FINDING after ${runs:-?} executions (exit $code); log $log"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|deadly signal' "$log" | head -20
        status=1
    fi
}

for format in $formats; do
    [ "$format" = jpg ] && format=jpeg
    extra_env=()
    kept="$source_dir/tests/fuzz/corpus/$format"
    [ -d "$kept" ] || kept=""
    run "$format" "${format}_fuzz" "$seconds" "$build/fuzz-corpus/picture-$format" \
        "$seeds/picture/$format" $kept
done

# TTexture's paths through real files: the extension picks the reader.
if [ "$loader_seconds" -gt 0 ]; then
    for format in $formats; do
        case $format in bmp) kind=bmp ;; jpg | jpeg) kind=jpg ;; tga) kind=tga ;; *) continue ;; esac
        extra_env=(VESK_FUZZ_FORMAT=$kind)
        run "loader-$kind" loader_fuzz "$loader_seconds" "$build/fuzz-corpus/$kind" "$seeds/$kind"
    done
fi

# The fitting step: sizes, the texture limit and pixels all come from the input.
if [ "$fit_seconds" -gt 0 ]; then
    extra_env=()
    max_len=4096
    run fit fit_fuzz "$fit_seconds" "$build/fuzz-corpus/fit"
fi
exit $status
