#!/bin/sh
# SPDX-License-Identifier: MIT
# The licence line of every source file: C++ sources and headers start with
# "// SPDX-License-Identifier: MIT", shell scripts and CMake files with the same after "#"
# (scripts keep their "#!" line first, the licence line follows it).
#   tools/spdx.sh           adds the line to every source file that lacks it
#   tools/spdx.sh --check   lists the files that lack it and fails if there are any
set -eu
cd "$(dirname "$0")/.."
line='SPDX-License-Identifier: MIT'
check=false
[ "${1:-}" = --check ] && check=true

# The source files: tracked or new (not ignored) when this is a git checkout, else all files;
# never the fuzz corpus or the build directories.
list_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard
    else
        find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
    fi | grep -v '^tests/fuzz/corpus/' | sort -u
}

# The comment mark of a source file, or nothing for a file that is not source.
mark_of() {
    case $1 in
    *.cpp | *.cc | *.c | *.h | *.hpp) echo '//' ;;
    *.sh | *.cmake | */CMakeLists.txt | CMakeLists.txt) echo '#' ;;
    *) [ -f "$1" ] && head -c 2 "$1" | grep -q '^#!' && echo '#' ;;
    esac
    return 0
}

# Whether the file carries the line where it belongs: first, or second after "#!".
has_line() {
    first=$(head -n 1 "$1")
    case $first in
    '#!'*) sed -n 2p "$1" | grep -qx "$2 $line" ;;
    *) [ "$first" = "$2 $line" ] ;;
    esac
}

missing=0
for f in $(list_files); do
    [ -f "$f" ] || continue
    mark=$(mark_of "$f")
    [ -n "$mark" ] || continue
    has_line "$f" "$mark" && continue
    if $check; then
        echo "no licence line: $f"
        missing=$((missing + 1))
        continue
    fi
    tmp=$f.spdx.$$
    if head -n 1 "$f" | grep -q '^#!'; then
        { head -n 1 "$f"; echo "$mark $line"; tail -n +2 "$f"; } >"$tmp"
    else
        { echo "$mark $line"; cat "$f"; } >"$tmp"
    fi
    # Keep the file's mode (scripts stay executable).
    chmod "$(stat -c %a "$f")" "$tmp"
    mv "$tmp" "$f"
    echo "added: $f"
done
if $check; then
    [ "$missing" -eq 0 ] || { echo "spdx: $missing source files lack '$line'"; exit 1; }
    echo "spdx: every source file carries '$line'"
fi
