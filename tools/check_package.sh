#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages (vesk, and vesk-plasma where the Plasma wallpaper is built), in three
# steps that CTest runs as three tests:
#   tools/check_package.sh build    BUILD_DIR DEB_DIR
#     builds it with CPack into DEB_DIR (its name carries the program's version);
#   tools/check_package.sh contents BUILD_DIR DEB_DIR E2E_TEST_BINARY
#     checks its files (the GNOME extension's among them), owners and modes, Depends and
#     Enhances, lintian and the manual page, and runs the
#     program unpacked from it (dpkg -x) on a private X server: the picture must fill the screen;
#   tools/check_package.sh root     BUILD_DIR DEB_DIR E2E_TEST_BINARY
#     installs it with apt-get into a throw-away Debian root made with debootstrap, runs the
#     installed program and the installed screensaver hack with --root, reads the manual page
#     with man, purges the package and checks that nothing is left behind. Where no root can be
#     made (not root, no debootstrap, no Debian mirror) it says why and ends with 77: skipped.
set -eu
step_name=$1
build=$(cd "$2" && pwd)
debs=$3
e2e=${4:-}
case_filter='Screens/PictureTest.FillsTheWholeScreenFromTheFirstFrame/1920x1080'
skipped=77

# Every file the package installs that is not a directory, as "path" or "path -> target".
expected_files() {
    cat <<'EOF'
usr/bin/vesk -> ../lib/vesk/vesk
usr/lib/vesk/Tolm_Vesk.bmp
usr/lib/vesk/vesk
usr/libexec/xscreensaver/vesk -> ../../lib/vesk/vesk
usr/share/applications/screensavers/vesk.desktop
usr/share/applications/vesk.desktop
usr/share/doc/vesk/changelog.gz
usr/share/doc/vesk/copyright
usr/share/icons/hicolor/128x128/apps/vesk.png
usr/share/icons/hicolor/16x16/apps/vesk.png
usr/share/icons/hicolor/22x22/apps/vesk.png
usr/share/icons/hicolor/24x24/apps/vesk.png
usr/share/icons/hicolor/256x256/apps/vesk.png
usr/share/icons/hicolor/32x32/apps/vesk.png
usr/share/icons/hicolor/48x48/apps/vesk.png
usr/share/icons/hicolor/64x64/apps/vesk.png
usr/share/gnome-shell/extensions/vesk@example.org/config.js
usr/share/gnome-shell/extensions/vesk@example.org/extension.js
usr/share/gnome-shell/extensions/vesk@example.org/metadata.json
usr/share/gnome-shell/extensions/vesk@example.org/prefs.js
usr/share/gnome-shell/extensions/vesk@example.org/schemas/gschemas.compiled
usr/share/gnome-shell/extensions/vesk@example.org/schemas/org.gnome.shell.extensions.vesk.gschema.xml
usr/share/man/man6/vesk.6.gz
usr/share/metainfo/org.example.vesk.metainfo.xml
usr/share/xscreensaver/config/vesk.xml
EOF
}

# The Plasma wallpaper's package, the same way.
expected_plasma_files() {
    cat <<'EOF'
usr/lib/vesk/qml/org/example/vesk/libveskplasma.so
usr/lib/vesk/qml/org/example/vesk/qmldir
usr/share/doc/vesk-plasma/changelog.gz
usr/share/doc/vesk-plasma/copyright
usr/share/plasma/wallpapers/org.example.vesk/contents/config/main.xml
usr/share/plasma/wallpapers/org.example.vesk/contents/ui/CoverWatch.qml
usr/share/plasma/wallpapers/org.example.vesk/contents/ui/VeskView.qml
usr/share/plasma/wallpapers/org.example.vesk/contents/ui/config.qml
usr/share/plasma/wallpapers/org.example.vesk/contents/ui/main.qml
usr/share/plasma/wallpapers/org.example.vesk/metadata.json
EOF
}

fail() { echo "package: FAIL: $*"; exit 1; }
step() { echo "package: $*"; }

# --- The package: one version, from the project, in the file name and the program. ---
version=$("$build/vesk" --version | sed -n 's/^vesk //p')
[ -n "$version" ] || fail "vesk --version printed no version"
arch=$(dpkg --print-architecture)
deb_name=vesk_${version}_${arch}.deb
deb=$debs/$deb_name
# Built where Qt 5 Quick was found, as the wallpaper's compiled part is.
plasma_name=vesk-plasma_${version}_${arch}.deb
plasma_deb=""
[ -f "$build/plasma/qml/org/example/vesk/libveskplasma.so" ] && plasma_deb=$debs/$plasma_name

work=$(mktemp -d /var/tmp/vesk-package-XXXXXX)
root=$work/root
cleanup() {
    for pid in ${hack:-} ${xvfb:-}; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc" || return; fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
# Whether a child still runs: kill -0 alone also finds one that ended and is not yet reaped.
running() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat"; }

case $step_name in
build)
    rm -rf "$debs"
    mkdir -p "$debs"
    (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; fail "cpack failed"; }
    [ -f "$work/out/$deb_name" ] || { ls "$work/out"; fail "no $deb_name"; }
    cp "$work/out/$deb_name" "$deb"
    step "built $deb"
    if [ -n "$plasma_deb" ]; then
        [ -f "$work/out/$plasma_name" ] || { ls "$work/out"; fail "no $plasma_name"; }
        cp "$work/out/$plasma_name" "$plasma_deb"
        step "built $plasma_deb"
    fi
    exit 0
    ;;
contents | root) ;;
*) fail "unknown step $step_name (build, contents or root)" ;;
esac
[ -f "$deb" ] || fail "no $deb: the build step makes it"
[ -n "$e2e" ] || fail "no end-to-end test binary given"

if [ "$step_name" = contents ]; then
    echo "--- dpkg -c $deb_name"
    dpkg -c "$deb" | tee "$work/contents"
    # Every entry that is not a directory, as "path" or "path -> target".
    sed -n 's|^[^d][^ ]* *[^ ]* *[0-9]* [0-9-]* [0-9:]* \./||p' "$work/contents" | sort >"$work/files"
    expected_files | sort >"$work/expected"
    diff -u "$work/expected" "$work/files" || fail "the package holds other files than the program's"
    dpkg -c "$deb" | grep -v '^[d-]rw[-x]r-[-x]r-[-x] root/root\|^lrwxrwxrwx root/root' &&
        fail "entries not owned by root or not 0644/0755"

    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # Loaded with dlopen (no linker sees them), then what dpkg-shlibdeps finds.
    for p in libgl1 libglu1-mesa libgl1-mesa-dri libegl1 libsdl2-2.0-0 libjpeg62-turbo libx11-6 \
        libwayland-client0 libwayland-egl1 libheif1 libwebp7 libwebpdemux2 libjxl0.7 libc6; do
        echo ", $depends," | grep -q ", ${p}[ ,]" || fail "Depends lacks $p"
    done
    # Each package once: one the rules name by hand that dpkg-shlibdeps finds as
    # well would be listed twice.
    twice=$(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/[ (|].*//' | sort | uniq -d | tr '\n' ' ')
    [ -z "$twice" ] || fail "Depends names more than once: $twice"

    # The GNOME extension is of use only beside GNOME: named under Enhances, never pulled in.
    [ "$(dpkg-deb -f "$deb" Enhances)" = gnome-shell ] || fail "Enhances is not gnome-shell"
    for field in Depends Recommends Pre-Depends; do
        dpkg-deb -f "$deb" "$field" | grep -q gnome && fail "$field names GNOME"
    done
    dpkg-deb --fsys-tarfile "$deb" |
        tar -xOf - ./usr/share/gnome-shell/extensions/vesk@example.org/config.js |
        grep -q "^var VeskProgram = '/usr/bin/vesk';" ||
        fail "the extension's config.js does not name /usr/bin/vesk"

    # No Qt and nothing of Plasma in the program's own package.
    echo ", $depends," | grep -qi 'qt\|qml\|kde\|plasma' && fail "vesk's Depends names Qt or Plasma"

    if [ -n "$plasma_deb" ]; then
        echo "--- dpkg -c $plasma_name"
        dpkg -c "$plasma_deb" | tee "$work/plasma-contents"
        sed -n 's|^[^d][^ ]* *[^ ]* *[0-9]* [0-9-]* [0-9:]* \./||p' "$work/plasma-contents" |
            sort >"$work/plasma-files"
        expected_plasma_files | sort >"$work/plasma-expected"
        diff -u "$work/plasma-expected" "$work/plasma-files" ||
            fail "vesk-plasma holds other files than the wallpaper's"
        dpkg -c "$plasma_deb" | grep -v '^[d-]rw[-x]r-[-x]r-[-x] root/root' &&
            fail "vesk-plasma: entries not owned by root or not 0644/0755"
        plasma_depends=$(dpkg-deb -f "$plasma_deb" Depends)
        echo "Depends: $plasma_depends"
        for p in "vesk (= $version)" qml-module-qtwayland-compositor qml-module-qtquick2 \
            qml-module-org-kde-kirigami2 libqt5qml5 libqt5core5a; do
            echo ", $plasma_depends," | grep -qF ", $p" || fail "vesk-plasma's Depends lacks $p"
        done
        [ "$(dpkg-deb -f "$plasma_deb" Enhances)" = plasma-workspace ] ||
            fail "vesk-plasma does not enhance plasma-workspace"
        # The package names the program and its compiled part by their installed paths.
        dpkg-deb -x "$plasma_deb" "$work/px"
        view=$work/px/usr/share/plasma/wallpapers/org.example.vesk/contents/ui/VeskView.qml
        grep -qF 'program: "/usr/lib/vesk/vesk"' "$view" || fail "VeskView.qml names no /usr/lib/vesk/vesk"
        grep -qF 'import "file:///usr/lib/vesk/qml/org/example/vesk" 1.0' "$view" ||
            fail "VeskView.qml does not import the installed compiled part"
        lintian --pedantic "$plasma_deb" 2>&1 | grep -v '^running with root privileges' |
            tee "$work/plasma-lintian" || true
        grep -q '^[EW]: ' "$work/plasma-lintian" && fail "lintian reports errors or warnings for vesk-plasma"
    fi

    echo "--- lintian"
    lintian --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' |
        tee "$work/lintian" || true
    grep -q '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"

    echo "--- manual page"
    dpkg-deb -x "$deb" "$work/x"
    page=$work/x/usr/share/man/man6/vesk.6.gz
    zcat "$page" >"$work/vesk.6"
    mandoc -T lint -W warning "$work/vesk.6" || fail "mandoc -T lint: warnings"
    groff -ww -z -man "$work/vesk.6" 2>"$work/groff.log"
    [ ! -s "$work/groff.log" ] || { cat "$work/groff.log"; fail "groff warnings"; }
    MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.log" >"$work/man.txt"
    [ ! -s "$work/man.log" ] || { cat "$work/man.log"; fail "man -l warnings"; }
    grep -q "vesk $version" "$work/man.txt" || fail "the manual page does not show version $version"

    echo "--- the unpacked program"
    VESK_E2E_PROGRAM="$work/x/usr/bin/vesk" "$e2e" --gtest_filter="$case_filter" ||
        fail "the unpacked program does not show its picture"
    step "contents, Depends, lintian, manual page and the unpacked program checked"
    exit 0
fi

# --- Where to install it. ---
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' 2>/dev/null |
    awk -v s="$suite" '$2 == s { print $1; exit }')
if [ "$(id -u)" -ne 0 ]; then
    why="not root"
elif ! command -v debootstrap >/dev/null; then
    why="no debootstrap"
elif [ -z "$suite" ] || [ -z "$mirror" ]; then
    why="no Debian mirror in apt's sources"
elif ! wget -q --spider --timeout=15 "${mirror%/}/dists/$suite/Release"; then
    why="$mirror cannot be reached"
else
    why=""
fi

if [ -n "$why" ]; then
    # CTest shows this line with the skip.
    step "SKIPPED: no throw-away root can be made here ($why): apt-get install, run and purge not checked"
    exit $skipped
fi

started=$(date +%s)
step "debootstrap --variant=minbase $suite from $mirror"
debootstrap --variant=minbase --include=man-db "$suite" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap failed"; }
step "root made in $(($(date +%s) - started)) s"
# The host's Debian suites (updates, security) too, so that the versions it built against exist.
apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Identifier: Packages' |
    awk -v s="$suite" 'index($2, s) == 1 { print "deb " $1 " " $2 " main" }' | sort -u \
    >"$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

# Everything in the root but the caches, logs and package databases that apt and dpkg keep.
snapshot() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
        -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/log \
        -o -path ./root \) -prune -o -print | sort)
}
in_root apt-get update -qq >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
snapshot >"$work/before"

cp "$deb" "$root/tmp/"
echo "--- apt-get install ./$deb_name"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./$deb_name" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
grep -E '^(Setting up vesk|[0-9]+ upgraded)' "$work/install.log" || true
step "installed in $(($(date +%s) - started)) s since debootstrap started"

echo "--- dpkg -L vesk"
in_root dpkg -L vesk | tee "$work/listed"
expected_files | sed 's| -> .*||; s|^|/|' >"$work/expected"
while read -r f; do
    grep -qx "$f" "$work/listed" || fail "dpkg -L lacks $f"
done <"$work/expected"

echo "--- the installed program"
[ "$(in_root /usr/bin/vesk --version)" = "vesk $version" ] || fail "/usr/bin/vesk --version"
[ "$(in_root /usr/libexec/xscreensaver/vesk --version)" = "vesk $version" ] ||
    fail "/usr/libexec/xscreensaver/vesk --version"
# The e2e case starts the program through this wrapper, which keeps its pid (exec) and runs it
# in the root with no per-user picture; the X server is reached on its abstract socket. The
# case looks for the picture beside the program it is given: point it at the installed one.
mkdir "$work/run"
cat >"$work/run/vesk" <<EOF
#!/bin/sh
exec env -u XDG_CONFIG_HOME HOME=/nonexistent chroot "$root" /usr/bin/vesk "\$@"
EOF
chmod +x "$work/run/vesk"
ln -s "$root/usr/lib/vesk/Tolm_Vesk.bmp" "$work/run/Tolm_Vesk.bmp"
VESK_E2E_PROGRAM="$work/run/vesk" "$e2e" --gtest_filter="$case_filter" ||
    fail "the installed program does not show its picture"

# The hack as a screensaver host starts it: --root, here with no host window, so it draws into
# the root window of a private X server (black: -br) until SIGTERM, which ends it with 0.
echo "--- /usr/libexec/xscreensaver/vesk --root"
Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp -br -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
display=:$(cat "$work/display")
chroot "$root" env -i PATH=/usr/bin:/bin DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 \
    /usr/libexec/xscreensaver/vesk --root >"$work/hack.log" 2>&1 &
hack=$!
# Until the picture is drawn over the black root (bright and far from uniform), or 60 s, as
# long as the hack runs.
drawn=""
for _ in $(seq 120); do
    running "$hack" || { cat "$work/hack.log"; fail "the hack ended by itself"; }
    if DISPLAY=$display import -window root "$work/root.png" 2>/dev/null; then
        read -r mean deviation <<EOF2
$(convert "$work/root.png" -format '%[fx:mean] %[fx:standard_deviation]' info:)
EOF2
        if awk -v m="$mean" -v d="$deviation" 'BEGIN { exit !(m > 0.1 && d > 0.05) }'; then
            drawn=yes
            break
        fi
    fi
    sleep 0.5
done
echo "root window: mean ${mean:-?}, standard deviation ${deviation:-?} (black: 0 0)"
[ -n "$drawn" ] || { cat "$work/hack.log"; fail "the hack drew no picture into the root window within 60 s"; }
kill -TERM "$hack"
status=0
wait "$hack" || status=$?
hack=""
[ "$status" -eq 0 ] || { cat "$work/hack.log"; fail "the hack ended with $status on SIGTERM"; }
kill "$xvfb" && wait "$xvfb" || true
xvfb=""
step "the hack drew into the root window and ended with 0 on SIGTERM"

echo "--- man vesk"
in_root env MANWIDTH=80 man -P cat vesk >"$work/man-root.txt" 2>"$work/man-root.log" ||
    { cat "$work/man-root.log"; fail "man vesk"; }
sed -n '1,8p' "$work/man-root.txt"
grep -q "vesk $version" "$work/man-root.txt" || fail "man vesk shows no version $version"

if [ -n "$plasma_deb" ]; then
    cp "$plasma_deb" "$root/tmp/"
    echo "--- apt-get install ./$plasma_name"
    in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./$plasma_name" \
        >"$work/plasma-install.log" 2>&1 || { cat "$work/plasma-install.log"; fail "apt-get install vesk-plasma"; }
    in_root dpkg -L vesk-plasma | tee "$work/plasma-listed"
    expected_plasma_files | sed 's|^|/|' | while read -r f; do
        grep -qx "$f" "$work/plasma-listed" || fail "dpkg -L vesk-plasma lacks $f"
        [ -f "$root$f" ] || fail "$f is not installed"
    done
    in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y --autoremove vesk-plasma \
        >"$work/plasma-purge.log" 2>&1 || { cat "$work/plasma-purge.log"; fail "apt-get purge vesk-plasma"; }
    in_root dpkg -s vesk-plasma >/dev/null 2>&1 && fail "vesk-plasma is still known to dpkg"
    in_root dpkg -s vesk >/dev/null 2>&1 || fail "purging vesk-plasma removed vesk"
    expected_plasma_files | while read -r f; do
        [ ! -e "$root/$f" ] || fail "/$f is left after purging vesk-plasma"
    done
    [ ! -e "$root/usr/share/plasma/wallpapers/org.example.vesk" ] || fail "the wallpaper's folder is left"
    step "vesk-plasma installed with its dependencies and purged"
fi

echo "--- apt-get purge vesk"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y --autoremove vesk >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log"; fail "apt-get purge"; }
grep -E '^(Purging|Removing) vesk|^[0-9]+ upgraded' "$work/purge.log" || true
in_root dpkg -s vesk >/dev/null 2>&1 && fail "vesk is still known to dpkg"
while read -r f; do
    [ "$f" = /. ] && continue
    [ -e "$root$f" ] || [ -L "$root$f" ] || continue
    [ -d "$root$f" ] && [ ! -L "$root$f" ] && grep -qx "./${f#/}" "$work/before" && continue
    fail "$f is left after the purge"
done <"$work/listed"
snapshot >"$work/after"
diff -u "$work/before" "$work/after" || fail "the root differs from before the install"
step "installed, ran, purged: nothing left behind ($(($(date +%s) - started)) s in the root)"
