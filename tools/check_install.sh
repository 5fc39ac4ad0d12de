#!/bin/sh
# Installs a build into a scratch prefix and checks the result: the program and
# its picture side by side, the link in bin/, the desktop entry; then runs the
# installed program through the link on a private X server and checks that it
# shows the picture full-screen.
#   tools/check_install.sh BUILD_DIR E2E_TEST_BINARY
set -eu
build=$1
e2e=$2
prefix=$(mktemp -d /tmp/vesk-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "install: $*"; exit 1; }
[ -x "$prefix/lib/vesk/vesk" ] || fail "no lib/vesk/vesk"
[ -f "$prefix/lib/vesk/Tolm_Vesk.bmp" ] || fail "no lib/vesk/Tolm_Vesk.bmp"
[ -L "$prefix/bin/vesk" ] || fail "bin/vesk is not a link"
[ "$(readlink "$prefix/bin/vesk")" = "../lib/vesk/vesk" ] || fail "bin/vesk points elsewhere"
grep -q '^Exec=vesk$' "$prefix/share/applications/vesk.desktop" || fail "no desktop entry"

# The program started through the link finds the picture beside its real path.
VESK_E2E_PROGRAM="$prefix/bin/vesk" "$e2e" \
    --gtest_filter='Screens/PictureTest.FillsTheWholeScreenFromTheFirstFrame/1920x1080'
echo "install: $prefix works"
