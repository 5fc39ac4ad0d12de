#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs a build into a scratch prefix and checks the result: exactly the program's files
# (the program and its picture side by side, the links in bin/ and libexec/xscreensaver/, the
# desktop entries, the icons, the AppStream metainfo, the xscreensaver settings, the manual
# page, copyright and change log, and the Plasma wallpaper where it is built); then
# runs the installed program through the link on a private X server and checks that it shows
# the picture full-screen.
#   tools/check_install.sh BUILD_DIR E2E_TEST_BINARY
set -eu
build=$1
e2e=$2
prefix=$(mktemp -d /tmp/vesk-install-XXXXXX)
trap 'rm -rf "$prefix" "$prefix.files"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*"; exit 1; }

# Nothing else: tests, benchmarks and build tools install nothing. Where the Plasma wallpaper
# is built (Qt 5 Quick found), its package and compiled part come too.
(cd "$prefix" && find . ! -type d | sort) >"$prefix.files"
{
    cat <<'EOF'
./bin/vesk
./lib/vesk/Tolm_Vesk.bmp
./lib/vesk/vesk
./libexec/xscreensaver/vesk
./share/applications/screensavers/vesk.desktop
./share/applications/vesk.desktop
./share/doc/vesk/changelog.gz
./share/doc/vesk/copyright
./share/gnome-shell/extensions/vesk@example.org/config.js
./share/gnome-shell/extensions/vesk@example.org/extension.js
./share/gnome-shell/extensions/vesk@example.org/metadata.json
./share/gnome-shell/extensions/vesk@example.org/prefs.js
./share/gnome-shell/extensions/vesk@example.org/schemas/gschemas.compiled
./share/gnome-shell/extensions/vesk@example.org/schemas/org.gnome.shell.extensions.vesk.gschema.xml
./share/icons/hicolor/128x128/apps/vesk.png
./share/icons/hicolor/16x16/apps/vesk.png
./share/icons/hicolor/22x22/apps/vesk.png
./share/icons/hicolor/24x24/apps/vesk.png
./share/icons/hicolor/256x256/apps/vesk.png
./share/icons/hicolor/32x32/apps/vesk.png
./share/icons/hicolor/48x48/apps/vesk.png
./share/icons/hicolor/64x64/apps/vesk.png
./share/man/man6/vesk.6.gz
./share/metainfo/org.example.vesk.metainfo.xml
./share/xscreensaver/config/vesk.xml
EOF
    if [ -f "$build/plasma/qml/org/example/vesk/libveskplasma.so" ]; then
        cat <<'EOF'
./lib/vesk/qml/org/example/vesk/libveskplasma.so
./lib/vesk/qml/org/example/vesk/qmldir
./share/doc/vesk-plasma/changelog.gz
./share/doc/vesk-plasma/copyright
./share/plasma/wallpapers/org.example.vesk/contents/config/main.xml
./share/plasma/wallpapers/org.example.vesk/contents/ui/CoverWatch.qml
./share/plasma/wallpapers/org.example.vesk/contents/ui/VeskView.qml
./share/plasma/wallpapers/org.example.vesk/contents/ui/config.qml
./share/plasma/wallpapers/org.example.vesk/contents/ui/main.qml
./share/plasma/wallpapers/org.example.vesk/metadata.json
EOF
    fi
} | sort | diff -u - "$prefix.files" || fail "other files installed than the program's"

if [ -f "$build/plasma/qml/org/example/vesk/libveskplasma.so" ]; then
    # The wallpaper names the program and its compiled part by this install's paths.
    view=$prefix/share/plasma/wallpapers/org.example.vesk/contents/ui/VeskView.qml
    grep -qF "program: \"$prefix/lib/vesk/vesk\"" "$view" || fail "VeskView.qml names another vesk"
    grep -qF "import \"file://$prefix/lib/vesk/qml/org/example/vesk\" 1.0" "$view" ||
        fail "VeskView.qml imports another compiled part"
fi

[ -x "$prefix/lib/vesk/vesk" ] || fail "no lib/vesk/vesk"
[ -f "$prefix/lib/vesk/Tolm_Vesk.bmp" ] || fail "no lib/vesk/Tolm_Vesk.bmp"
for link in bin/vesk:../lib/vesk/vesk libexec/xscreensaver/vesk:../../lib/vesk/vesk; do
    path=$prefix/${link%%:*}
    [ -L "$path" ] || fail "${link%%:*} is not a link"
    [ "$(readlink "$path")" = "${link#*:}" ] || fail "${link%%:*} points elsewhere"
done
grep -q '^Exec=vesk$' "$prefix/share/applications/vesk.desktop" || fail "no desktop entry"
grep -q 'Copyright' "$prefix/share/doc/vesk/copyright" || fail "no copyright notice"
# The GNOME extension starts the vesk of this prefix, and GNOME reads its compiled schema.
extension=$prefix/share/gnome-shell/extensions/vesk@example.org
grep -qx "var VeskProgram = '$prefix/bin/vesk';" "$extension/config.js" ||
    fail "the extension's config.js does not name $prefix/bin/vesk"
GSETTINGS_BACKEND=memory gsettings --schemadir "$extension/schemas" get org.gnome.shell.extensions.vesk idle-seconds |
    grep -qx 'uint32 120' || fail "the extension's compiled schema gives no idle-seconds of 120"

# The one version: the program's, the manual page's and the change log's.
version=$("$prefix/libexec/xscreensaver/vesk" --version | sed -n 's/^vesk //p')
[ -n "$version" ] || fail "libexec/xscreensaver/vesk --version printed no version"
zcat "$prefix/share/man/man6/vesk.6.gz" | grep -q "^\.TH VESK 6 .*\"vesk $version\"" ||
    fail "the manual page does not carry version $version"
zcat "$prefix/share/doc/vesk/changelog.gz" | head -1 | grep -q "^vesk ($version) " ||
    fail "the change log does not start at version $version"

# The settings xscreensaver's dialog reads: a GL hack started with --root, a delay slider
# whose default is the program's own, a chooser for --picture, a menu for --join whose
# first entry is the program's default and whose other sets an argument the program takes,
# a cycle slider whose default is the program's and whose ends it takes.
xml=$prefix/share/xscreensaver/config/vesk.xml
xmllint --noout "$xml" || fail "vesk.xml is not well-formed"
value() { xmllint --xpath "string($1)" "$xml"; }
[ "$(value '/screensaver/@name')" = vesk ] || fail "vesk.xml: name"
[ "$(value '/screensaver/@gl')" = yes ] || fail "vesk.xml: not gl=\"yes\""
[ "$(value '/screensaver/command/@arg')" = --root ] || fail "vesk.xml: command is not --root"
[ "$(value '//number[@id="delay"]/@arg')" = "--delay %" ] || fail "vesk.xml: no --delay slider"
default=$("$prefix/bin/vesk" --help | sed -n 's/.*(default \([0-9]*\):.*/\1/p')
[ -n "$default" ] && [ "$(value '//number[@id="delay"]/@default')" = "$default" ] ||
    fail "vesk.xml: the delay default is not the program's ($default)"
[ "$(value '//file[@id="picture"]/@arg')" = "--picture %" ] || fail "vesk.xml: no --picture chooser"
[ "$(value 'count(//select[@id="join"]/option)')" = 2 ] &&
    [ "$(value '//select[@id="join"]/option[1]/@id')" = fade ] &&
    [ "$(value 'count(//select[@id="join"]/option[1]/@arg-set)')" = 0 ] ||
    fail "vesk.xml: no --join menu with the default first"
join=$(value '//select[@id="join"]/option[@id="mirror"]/@arg-set')
[ "$join" = "--join mirror" ] || fail "vesk.xml: the mirror entry does not set --join mirror"
# shellcheck disable=SC2086 # the entry's argument, split as xscreensaver splits it
"$prefix/bin/vesk" $join --version >/dev/null || fail "vesk.xml: vesk refuses '$join'"
"$prefix/bin/vesk" --help | grep -q -- '--join fade|mirror' || fail "--help does not name --join"
[ "$(value '//number[@id="cycle"]/@arg')" = "--cycle %" ] || fail "vesk.xml: no --cycle slider"
cycle=$("$prefix/bin/vesk" --help | sed -n 's/.*(default \([0-9]*\); 0 keeps.*/\1/p')
[ -n "$cycle" ] && [ "$(value '//number[@id="cycle"]/@default')" = "$cycle" ] ||
    fail "vesk.xml: the cycle default is not the program's ($cycle)"
for bound in low high; do
    n=$(value "//number[@id=\"cycle\"]/@$bound")
    "$prefix/bin/vesk" --cycle "$n" --help >/dev/null || fail "vesk.xml: the cycle's $bound end $n is refused"
done
[ -n "$(value '/screensaver/_description')" ] || fail "vesk.xml: no description"

# The program started through the link finds the picture beside its real path.
VESK_E2E_PROGRAM="$prefix/bin/vesk" "$e2e" \
    --gtest_filter='Screens/PictureTest.FillsTheWholeScreenFromTheFirstFrame/1920x1080'
echo "install: $prefix works"
