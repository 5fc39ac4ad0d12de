#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the Debian package from a build, checks its name, files, dependencies, lintian and
# manual page, then installs it with apt-get into a throw-away Debian root made with
# debootstrap, runs the installed program on a private X server (the picture must fill the
# screen) and the installed screensaver hack with --root, reads the manual page with man,
# purges the package and checks that nothing is left behind.
# Where no root can be made (not root, no debootstrap, no Debian mirror), the package is
# unpacked with dpkg -x instead and the installed program run from there.
#   tools/check_package.sh BUILD_DIR E2E_TEST_BINARY
set -eu
build=$(cd "$1" && pwd)
e2e=$2
case_filter='Screens/PictureTest.FillsTheWholeScreenFromTheFirstFrame/1920x1080'

work=$(mktemp -d /var/tmp/vesk-package-XXXXXX)
root=$work/root
cleanup() {
    for pid in ${hack:-} ${xvfb:-}; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    if mountpoint -q "$root/proc" 2>/dev/null; then umount "$root/proc" || return; fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
fail() { echo "package: FAIL: $*"; exit 1; }
step() { echo "package: $*"; }

# --- The package: one version, from the project, in the file name and the program. ---
version=$("$build/vesk" --version | sed -n 's/^vesk //p')
[ -n "$version" ] || fail "vesk --version printed no version"
arch=$(dpkg --print-architecture)
deb=vesk_${version}_${arch}.deb
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$work/out/$deb" ] || { ls "$work/out"; fail "no $deb"; }
step "built $deb"

echo "--- dpkg -c $deb"
dpkg -c "$work/out/$deb" | tee "$work/contents"
# Every entry that is not a directory, as "path" or "path -> target".
sed -n 's|^[^d][^ ]* *[^ ]* *[0-9]* [0-9-]* [0-9:]* \./||p' "$work/contents" | sort >"$work/files"
cat >"$work/expected" <<'EOF'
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
usr/share/man/man6/vesk.6.gz
usr/share/metainfo/org.example.vesk.metainfo.xml
usr/share/xscreensaver/config/vesk.xml
EOF
diff -u "$work/expected" "$work/files" || fail "the package holds other files than the program's"
dpkg -c "$work/out/$deb" | grep -v '^[d-]rw[-x]r-[-x]r-[-x] root/root\|^lrwxrwxrwx root/root' &&
    fail "entries not owned by root or not 0644/0755"

depends=$(dpkg-deb -f "$work/out/$deb" Depends)
echo "Depends: $depends"
# Loaded with dlopen (no linker sees them), then what dpkg-shlibdeps finds.
for p in libgl1 libglu1-mesa libgl1-mesa-dri libsdl2-2.0-0 libjpeg62-turbo libx11-6 libc6; do
    echo ", $depends," | grep -q ", ${p}[ ,]" || fail "Depends lacks $p"
done

echo "--- lintian"
lintian --pedantic "$work/out/$deb" 2>&1 | grep -v '^running with root privileges' |
    tee "$work/lintian" || true
grep -q '^[EW]: ' "$work/lintian" && fail "lintian reports errors or warnings"

echo "--- manual page"
dpkg-deb -x "$work/out/$deb" "$work/x"
page=$work/x/usr/share/man/man6/vesk.6.gz
zcat "$page" >"$work/vesk.6"
mandoc -T lint -W warning "$work/vesk.6" || fail "mandoc -T lint: warnings"
groff -ww -z -man "$work/vesk.6" 2>"$work/groff.log"
[ ! -s "$work/groff.log" ] || { cat "$work/groff.log"; fail "groff warnings"; }
MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.log" >"$work/man.txt"
[ ! -s "$work/man.log" ] || { cat "$work/man.log"; fail "man -l warnings"; }
grep -q "vesk $version" "$work/man.txt" || fail "the manual page does not show version $version"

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
    step "no throw-away root ($why): unpacked with dpkg -x instead; apt-get install and purge not run"
    VESK_E2E_PROGRAM="$work/x/usr/bin/vesk" "$e2e" --gtest_filter="$case_filter" ||
        fail "the unpacked program does not show its picture"
    step "unpacked package works (no install, no purge checked)"
    exit 0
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

cp "$work/out/$deb" "$root/tmp/"
echo "--- apt-get install ./$deb"
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ./$deb" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "apt-get install"; }
grep -E '^(Setting up vesk|[0-9]+ upgraded)' "$work/install.log" || true
step "installed in $(($(date +%s) - started)) s since debootstrap started"

echo "--- dpkg -L vesk"
in_root dpkg -L vesk | tee "$work/listed"
for f in /usr/bin/vesk /usr/lib/vesk/vesk /usr/lib/vesk/Tolm_Vesk.bmp /usr/libexec/xscreensaver/vesk \
    /usr/share/xscreensaver/config/vesk.xml /usr/share/applications/vesk.desktop \
    /usr/share/man/man6/vesk.6.gz /usr/share/doc/vesk/copyright \
    /usr/share/applications/screensavers/vesk.desktop /usr/share/icons/hicolor/48x48/apps/vesk.png \
    /usr/share/metainfo/org.example.vesk.metainfo.xml; do
    grep -qx "$f" "$work/listed" || fail "dpkg -L lacks $f"
done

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
sleep 3
kill -0 "$hack" 2>/dev/null || { cat "$work/hack.log"; fail "the hack ended by itself"; }
DISPLAY=$display import -window root "$work/root.png"
kill -TERM "$hack"
status=0
wait "$hack" || status=$?
hack=""
[ "$status" -eq 0 ] || { cat "$work/hack.log"; fail "the hack ended with $status on SIGTERM"; }
kill "$xvfb" && wait "$xvfb" || true
xvfb=""
# A picture drawn over the black root: bright and far from uniform.
read -r mean deviation <<EOF2
$(convert "$work/root.png" -format '%[fx:mean] %[fx:standard_deviation]' info:)
EOF2
echo "root window: mean $mean, standard deviation $deviation (black: 0 0)"
awk -v m="$mean" -v d="$deviation" 'BEGIN { exit !(m > 0.1 && d > 0.05) }' ||
    fail "the hack drew no picture into the root window"
step "the hack drew into the root window and ended with 0 on SIGTERM"

echo "--- man vesk"
in_root env MANWIDTH=80 man -P cat vesk >"$work/man-root.txt" 2>"$work/man-root.log" ||
    { cat "$work/man-root.log"; fail "man vesk"; }
sed -n '1,8p' "$work/man-root.txt"
grep -q "vesk $version" "$work/man-root.txt" || fail "man vesk shows no version $version"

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
