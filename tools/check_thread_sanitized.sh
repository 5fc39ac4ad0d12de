#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds vesk with ThreadSanitizer in its own build directory and runs what has
# threads of its own there: the Wayland modes' unit tests, and the wallpaper
# and the overlay under sway on two outputs (one thread per output). A race
# ends the program with exit code 66, which fails the test that ran it.
#   [VESK_JOBS=N] tools/check_thread_sanitized.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_TSAN=ON -DVESK_BENCH=OFF \
    -DVESK_SANITIZED_CHECK=OFF >/dev/null
cmake --build "$build" -j "${VESK_JOBS:-$(nproc)}" --target vesk default_picture platform_layer_test \
    vesk_e2e_layer_test
# Mesa's own calls into the C library are left out (see tests/tsan.supp).
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$(pwd)/tests/tsan.supp"
cd "$build"
ctest --output-on-failure --no-tests=error -R '^(OutputBook|SurfaceSizing|FramePacer|ChooseConfig|SharedPointer)\.'
ctest --output-on-failure --no-tests=error -R '^e2e_layer\.(WallpaperTest|Ends\.OverlayTest)$'
