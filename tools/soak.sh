#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Soak run of the real program: DURATION seconds (default 600) on a private Xvfb
# screen with its drops falling, VmRSS sampled every INTERVAL seconds (default 10)
# and printed as a curve; growth is judged from FROM seconds on (default 60) and
# must stay within BOUND KiB (default 64); Esc must end it with exit code 0.
# The soak program starts and stops its own Xvfb, by pid.
#
#   tools/soak.sh [DURATION] [BUILD_DIR]
# Environment: INTERVAL, FROM, BOUND, SCREEN (1920x1080), LP_NUM_THREADS (2).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
duration=${1:-600}
build=${2:-$root/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target vesk_soak -j8 >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build/tests/vesk_soak" --duration "$duration" --interval "${INTERVAL:-10}" \
  --from "${FROM:-60}" --bound "${BOUND:-64}" --screen "${SCREEN:-1920x1080}" || status=$?
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
