#!/bin/sh
# SPDX-License-Identifier: MIT
# A stand-in for vesk in the VeskProcess test: appends each argument after the first (the
# report file), the display variables, its nice value and "end" to the report, then waits to be
# ended, or ends at once with 3 when its second argument is ENDS.
report=$1
shift
for a in "$@"; do echo "arg:$a" >> "$report"; done
echo "WAYLAND_DISPLAY=${WAYLAND_DISPLAY-}" >> "$report"
echo "DISPLAY=${DISPLAY-}" >> "$report"
echo "nice=$(nice)" >> "$report"
echo end >> "$report"
[ "${1-}" = ENDS ] && exit 3
exec sleep 60
