#!/bin/sh
# SPDX-License-Identifier: MIT
# A stand-in for vesk in the VeskProcess test: appends each argument after the first (the
# report file), the display variables, its nice value and "end" to the report, then waits to be
# ended. Its second argument may name how it ends: ENDS, at once with 3; CLOSES, with 0 once
# its window is closed (the file REPORT.close appears), after appending "closed".
report=$1
shift
for a in "$@"; do echo "arg:$a" >> "$report"; done
echo "WAYLAND_DISPLAY=${WAYLAND_DISPLAY-}" >> "$report"
echo "DISPLAY=${DISPLAY-}" >> "$report"
echo "nice=$(nice)" >> "$report"
echo end >> "$report"
[ "${1-}" = ENDS ] && exit 3
if [ "${1-}" = CLOSES ]; then
    while [ ! -e "$report.close" ]; do sleep 0.02; done
    echo closed >> "$report"
    exit 0
fi
exec sleep 60
