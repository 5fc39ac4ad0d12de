#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a scratch prefix and checks what describes the program to the desktop:
# both desktop entries (desktop-file-validate, the icon they name, the hack the screensaver
# theme runs), the AppStream metainfo (appstreamcli validate --no-net, its release the
# program's version on the manual page's day), the icons (PNG with alpha, the size their
# folder says, transparent corners) and the machine-readable copyright file (every installed
# file and every source file under MIT).
#   tools/check_desktop_files.sh BUILD_DIR
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$1
prefix=$(mktemp -d /tmp/vesk-desktop-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "desktop: FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$prefix" >/dev/null
share=$prefix/share
version=$("$prefix/bin/vesk" --version | sed -n 's/^vesk //p')
[ -n "$version" ] || fail "vesk --version printed no version"

echo "--- desktop entries"
entry=$share/applications/vesk.desktop
theme=$share/applications/screensavers/vesk.desktop
desktop-file-validate "$entry" "$theme" >"$prefix.log" 2>&1 || true
cat "$prefix.log"
# Hints are advice (a screensaver has no main menu category); anything else is a fault.
if grep -v ': hint: ' "$prefix.log" | grep -q .; then rm -f "$prefix.log"; fail "desktop-file-validate"; fi
rm -f "$prefix.log"
key() { sed -n "s/^$1=//p" "$2"; }
for f in "$entry" "$theme"; do
    [ "$(key Icon "$f")" = vesk ] || fail "$f: Icon is not vesk"
done
hack=$prefix/libexec/xscreensaver/vesk
[ "$(key Exec "$theme")" = "$hack --root" ] || fail "theme: Exec is not '$hack --root'"
[ "$(key TryExec "$theme")" = "$hack" ] || fail "theme: TryExec is not $hack"
[ "$(key Type "$theme")" = Application ] || fail "theme: Type is not Application"
[ "$(key Categories "$theme")" = "Screensaver;" ] || fail "theme: Categories is not Screensaver;"
[ -n "$(key Name "$theme")" ] && [ -n "$(key Comment "$theme")" ] || fail "theme: no Name or Comment"
[ "$("$hack" --version)" = "vesk $version" ] || fail "the theme's hack does not run"

echo "--- AppStream metainfo"
set -- "$share"/metainfo/*.metainfo.xml
[ $# -eq 1 ] && [ -f "$1" ] || fail "not exactly one metainfo file: $*"
metainfo=$1
appstreamcli validate --no-net --pedantic --strict "$metainfo" || fail "appstreamcli validate"
value() { xmllint --xpath "string($1)" "$metainfo"; }
id=$(value /component/id)
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "the metainfo file is not named by its id $id"
[ "$(value /component/launchable)" = vesk.desktop ] || fail "metainfo: launchable is not vesk.desktop"
[ "$(value /component/icon)" = vesk ] || fail "metainfo: icon is not vesk"
[ "$(value /component/project_license)" = MIT ] || fail "metainfo: project licence is not MIT"
[ "$(value 'count(/component/releases/release)')" = 1 ] || fail "metainfo: not one release"
[ "$(value /component/releases/release/@version)" = "$version" ] ||
    fail "metainfo: the release is not version $version"
page_date=$(zcat "$share/man/man6/vesk.6.gz" | sed -n 's/^\.TH VESK 6 \([0-9-]*\) .*/\1/p')
[ "$(value /component/releases/release/@date)" = "$page_date" ] ||
    fail "metainfo: the release date is not the manual page's ($page_date)"
grep -q 'https\?://' "$metainfo" && fail "metainfo: a web address the project does not have"

echo "--- icons"
sizes=""
for png in "$share"/icons/hicolor/*/apps/vesk.png; do
    dir=$(basename "$(dirname "$(dirname "$png")")")
    sizes="$sizes ${dir%%x*}"
    [ "$(identify -format '%m %wx%h %A' "$png")" = "PNG $dir True" ] ||
        fail "$png: not a $dir PNG with alpha: $(identify -format '%m %wx%h %A' "$png")"
    # The rounded corners are (nearly, at 16 pixels) see-through, the middle opaque.
    n=${dir%%x*}
    corner=$(convert "$png" -format '%[fx:max(p{0,0}.a, p{w-1,h-1}.a) < 0.1]' info:)
    middle=$(convert "$png" -format "%[fx:p{$((n / 2)),$((n / 2))}.a]" info:)
    [ "$corner" = 1 ] && [ "$middle" = 1 ] || fail "$png: corners not clear or middle not opaque"
done
[ "$(echo "$sizes" | tr ' ' '\n' | sort -n | xargs)" = "16 22 24 32 48 64 128 256" ] ||
    fail "icon sizes:$sizes"

echo "--- copyright"
/usr/bin/python3 - "$share/doc/vesk/copyright" "$prefix" "$source_dir" <<'EOF' || fail "copyright"
import os, subprocess, sys
from debian import copyright
c = copyright.Copyright(open(sys.argv[1]), strict=True)
prefix, source = sys.argv[2], sys.argv[3]
files = [os.path.relpath(os.path.join(d, f), prefix)
         for d, _, names in os.walk(prefix) for f in names]
# The sources: what git tracks, or every file of a source tree that is not a git checkout.
listed = subprocess.run(["git", "-C", source, "ls-files"], capture_output=True, text=True)
if listed.returncode == 0:
    files += listed.stdout.split()
else:
    files += [os.path.relpath(os.path.join(d, f), source)
              for d, dirs, names in os.walk(source) for f in names
              if not os.path.relpath(d, source).startswith(("build", ".git"))]
bad = [f for f in files
       if (p := c.find_files_paragraph(f)) is None or p.license.synopsis != "MIT"]
print(f"{len(files)} files, {len(bad)} not under MIT", *bad[:10], sep="\n  ")
sys.exit(1 if bad or not files else 0)
EOF
echo "desktop: the desktop files of $prefix are sound"
