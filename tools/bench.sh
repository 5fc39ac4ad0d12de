#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-program benchmarks on a private Xvfb server: the frame benchmark with
# scenes of 1921 × 1080 and 1024 × 768 (screens 1920 × 1080 and 1023 × 768; the
# window is one pixel wider than the screen), then the start-up figures on the
# 1920 × 1080 screen, a folder's slideshow there, and a photo library of 50,000
# photos against one photo on a 1280 × 720 screen. Each server is started
# here, on a display it picks itself (-displayfd), and stopped by its pid. Last,
# hosted mode at its frame cap against stand-alone, on a screen hosted_bench
# starts itself; then the Wayland wallpaper under sway against hosted mode
# (layer_bench, as root: sway runs as an ordinary user), the GNOME extension's wallpaper on a
# nested gnome-shell against it (gnome_bench, as root too), and the Plasma wallpaper on one and
# two screens of a nested Plasma against that wallpaper (plasma_bench, as root, where the
# wallpaper and its tests are built).
#
#   tools/bench.sh [BUILD_DIR]        (default: build-bench beside this script's repo)
# Environment: FRAME_ROUNDS (8), FRAME_SECONDS (2), FRAME_WARMUP (1), STARTUP_RUNS (5),
# HOSTED_SECONDS (10), HOSTED_WARMUP (2), LAYER_SECONDS (10), LAYER_WARMUP (2),
# GNOME_SECONDS (10), GNOME_WARMUP (2), PLASMA_SECONDS (10), PLASMA_WARMUP (3),
# SLIDESHOW_ROUNDS (6), SLIDESHOW_SECONDS (2), SLIDESHOW_CHANGES (4);
# LP_NUM_THREADS is passed on as it is (unset: llvmpipe takes every core).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vesk frame_bench startup_bench bare_window hosted_bench layer_bench \
  slideshow_bench library_bench gnome_bench gnome_extension_schema -j8 >/dev/null

scratch=$(mktemp -d /tmp/vesk-bench-XXXXXX)
xvfb_pid=""
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  fi
}
trap 'stop_xvfb; rm -rf "$scratch"' EXIT

# Starts Xvfb with one screen WIDTHxHEIGHT and sets DISPLAY to it. -noreset: the
# server keeps its state when the last client leaves between two programs.
start_xvfb() {
  : >"$scratch/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset \
    3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 1 200); do
    if grep -q '[0-9]' "$scratch/display"; then
      export DISPLAY=":$(tr -dc '0-9' <"$scratch/display")"
      return 0
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  echo "bench.sh: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
}

echo "vesk benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $build ($(grep -m1 '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt" | cut -d= -f2))"

for screen in 1920x1080 1023x768; do
  start_xvfb "$screen"
  echo
  echo "=== frame benchmark, screen $screen on $DISPLAY ==="
  "$build/frame_bench" --rounds "${FRAME_ROUNDS:-8}" --seconds "${FRAME_SECONDS:-2}" \
    --warmup "${FRAME_WARMUP:-1}"
  stop_xvfb
done

start_xvfb 1920x1080
echo
echo "=== start-up, screen 1920x1080 on $DISPLAY ==="
"$build/startup_bench" --runs "${STARTUP_RUNS:-5}"
stop_xvfb

start_xvfb 1920x1080
echo
echo "=== a folder's slideshow, two 24-megapixel JPEGs, screen 1920x1080 on $DISPLAY ==="
"$build/slideshow_bench" --rounds "${SLIDESHOW_ROUNDS:-6}" --seconds "${SLIDESHOW_SECONDS:-2}" \
  --changes "${SLIDESHOW_CHANGES:-4}"
stop_xvfb

start_xvfb 1280x720
echo
echo "=== a photo library of 50,000 photos against one photo, screen 1280x720 on $DISPLAY ==="
"$build/library_bench" --runs "${LIBRARY_RUNS:-5}" --photos "${LIBRARY_PHOTOS:-50000}"
stop_xvfb

# hosted_bench starts its own screen (1279x720) and its stand-in host's window.
echo
echo "=== hosted at the frame cap against stand-alone, 1280x720 ==="
"$build/hosted_bench" --seconds "${HOSTED_SECONDS:-10}" --warmup "${HOSTED_WARMUP:-2}"

# layer_bench starts its own screens, sway and the host's stand-in window.
echo
echo "=== Wayland wallpaper under sway against hosted, 1280x720 per output ==="
if [ "$(id -u)" = 0 ]; then
  "$build/layer_bench" --seconds "${LAYER_SECONDS:-10}" --warmup "${LAYER_WARMUP:-2}"
else
  echo "(skipped: sway runs as another user, which needs root)"
fi

# gnome_bench installs the build into its scratch directory and starts nested shells and sway.
echo
echo "=== the GNOME extension's wallpaper against sway's, 1280x720 per monitor ==="
if [ "$(id -u)" = 0 ]; then
  "$build/gnome_bench" --seconds "${GNOME_SECONDS:-10}" --warmup "${GNOME_WARMUP:-2}"
else
  echo "(skipped: the shell runs as another user, which needs root)"
fi
echo
echo "=== Plasma wallpaper against sway's wallpaper, 1280x720 per screen ==="
if [ "$(id -u)" != 0 ]; then
  echo "(skipped: Plasma runs as another user, which needs root)"
elif cmake --build "$build" --target plasma_bench -j8 >/dev/null 2>&1; then
  "$build/plasma_bench" --seconds "${PLASMA_SECONDS:-10}" --warmup "${PLASMA_WARMUP:-3}"
else
  echo "(skipped: no plasma_bench in this build: Qt 5 Quick or Plasma not found)"
fi
echo
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
