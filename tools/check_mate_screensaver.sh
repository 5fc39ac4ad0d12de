#!/bin/sh
# SPDX-License-Identifier: MIT
# MATE's screensaver with the installed package: builds the Debian package, lays its /usr over
# the system's in a mount namespace of this test alone (nothing outside it sees the files),
# then runs the real mate-screensaver on a private X server with a D-Bus session of its own,
# set to the theme `screensavers-vesk`. Activated, the screen must show the moving picture;
# deactivated, vesk must be gone within 3 s; activated again, it shows the user's own picture
# from ~/.config/vesk/picture.
# mate-screensaver runs only hacks whose theme file lies in /usr/share/applications/screensavers
# and names a program under /usr/libexec/xscreensaver, hence the namespace.
# Ends with 77 (skipped) where that cannot be made: not root, no mate-screensaver, no overlay.
#   tools/check_mate_screensaver.sh BUILD_DIR
set -eu
skipped=77
fail() { echo "mate: FAIL: $*"; exit 1; }
step() { echo "mate: $*"; }
skip() { echo "mate: skipped: $*"; exit $skipped; }

# In the namespace, inside the D-Bus session: the screensaver itself.
if [ "${1:-}" = --in-session ]; then
    work=$2
    gsettings set org.mate.screensaver mode single
    gsettings set org.mate.screensaver themes "['screensavers-vesk']"
    gsettings set org.mate.screensaver lock-enabled false
    gsettings set org.mate.screensaver idle-activation-enabled false
    mate-screensaver --no-daemon --debug >"$work/mate.log" 2>&1 &
    saver=$!
    stop_saver() {
        for pid in $(hacks); do kill "$pid" 2>/dev/null || true; done
        mate-screensaver-command --exit >/dev/null 2>&1 || true
        for _ in $(seq 30); do kill -0 "$saver" 2>/dev/null || break; sleep 0.1; done
        kill "$saver" 2>/dev/null || true
        wait "$saver" 2>/dev/null || true
    }
    trap stop_saver EXIT
    # Every process under the screensaver whose program is vesk's.
    hacks() {
        ps -e -o pid=,ppid= | awk -v root="$saver" '
            { parent[$1] = $2 }
            END { for (p in parent) for (q = parent[p]; q > 1; q = parent[q]) if (q == root) { print p; break } }' |
            while read -r pid; do
                [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/lib/vesk/vesk ] && echo "$pid"
            done
        return 0
    }
    for _ in $(seq 100); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.1; done
    mate-screensaver-command --query >/dev/null 2>&1 || { cat "$work/mate.log"; fail "mate-screensaver did not start"; }

    mate-screensaver-command --activate
    hack=""
    for _ in $(seq 100); do
        hack=$(hacks | head -1)
        [ -n "$hack" ] && break
        sleep 0.1
    done
    grep "Setting command for job" "$work/mate.log" || true
    [ -n "$hack" ] || { cat "$work/mate.log"; fail "mate-screensaver started no vesk"; }
    step "activated: vesk runs as pid $hack: $(tr '\0' ' ' <"/proc/$hack/cmdline")"
    # The picture over the screensaver's black window, bright and far from uniform, and moving:
    # waited for until it shows (the frame loop starts a moment after the window).
    shows_picture() {
        import -window root "$work/first.png"
        convert "$work/first.png" -format '%[fx:mean] %[fx:standard_deviation]' info: |
            awk '{ exit !($1 > 0.1 && $2 > 0.05) }'
    }
    for _ in $(seq 60); do shows_picture && break; sleep 0.25; done
    sleep 1
    import -window root "$work/second.png"
    read -r mean deviation <<EOF
$(convert "$work/second.png" -format '%[fx:mean] %[fx:standard_deviation]' info:)
EOF
    changed=$(compare -metric AE -fuzz 1% "$work/first.png" "$work/second.png" null: 2>&1 || true)
    echo "screen: mean $mean, standard deviation $deviation, $changed pixels changed in 1 s"
    awk -v m="$mean" -v d="$deviation" 'BEGIN { exit !(m > 0.1 && d > 0.05) }' ||
        fail "the screen shows no picture"
    awk -v c="$changed" 'BEGIN { exit !(c + 0 > 10000) }' || fail "the picture does not move"
    kill -0 "$hack" 2>/dev/null || fail "vesk ended while the screensaver was active"

    mate-screensaver-command --deactivate
    for _ in $(seq 30); do
        [ -z "$(hacks)" ] && break
        sleep 0.1
    done
    [ -z "$(hacks)" ] || { cat "$work/mate.log"; fail "vesk still runs 3 s after deactivation"; }
    step "deactivated: vesk gone within 3 s"

    # MATE's dialog has no options: a picture of the user's own comes from ~/.config/vesk.
    mkdir -p "$XDG_CONFIG_HOME/vesk"
    convert -size 1024x512 gradient:'#00d000-#005000' "$XDG_CONFIG_HOME/vesk/green.png"
    ln -s green.png "$XDG_CONFIG_HOME/vesk/picture"
    mate-screensaver-command --activate
    for _ in $(seq 100); do [ -n "$(hacks)" ] && break; sleep 0.1; done
    [ -n "$(hacks)" ] || fail "mate-screensaver started no vesk the second time"
    # Waited for until the screen is mostly green (the saver's window is black before).
    shows_green() {
        import -window root "$work/own.png"
        convert "$work/own.png" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info: |
            awk '{ exit !($2 > 0.2 && $1 < $2 / 4 && $3 < $2 / 4) }'
    }
    for _ in $(seq 60); do shows_green && break; sleep 0.25; done
    read -r red green blue <<EOF
$(convert "$work/own.png" -format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info:)
EOF
    echo "screen with the user's picture: mean red $red, green $green, blue $blue"
    awk -v r="$red" -v g="$green" -v b="$blue" 'BEGIN { exit !(g > 0.2 && r < g / 4 && b < g / 4) }' ||
        fail "the screen does not show the picture at ~/.config/vesk/picture"
    mate-screensaver-command --deactivate
    for _ in $(seq 30); do [ -z "$(hacks)" ] && break; sleep 0.1; done
    [ -z "$(hacks)" ] || fail "vesk still runs 3 s after the second deactivation"
    step "the user's picture from ~/.config/vesk/picture shown, and ended again"
    exit 0
fi

# In the namespace, with the package's /usr in place: a private X server, then the session.
if [ "${1:-}" = --in-namespace ]; then
    work=$2
    [ -f /usr/share/applications/screensavers/vesk.desktop ] && [ -x /usr/libexec/xscreensaver/vesk ] ||
        fail "the package's files are not under /usr"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br -noreset 3>"$work/display" \
        >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null' EXIT
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    mkdir -m 700 "$work/home" "$work/runtime"
    status=0
    env -u XDG_DATA_DIRS -u XDG_CONFIG_DIRS -u DBUS_SESSION_BUS_ADDRESS \
        DISPLAY=":$(cat "$work/display")" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CURRENT_DESKTOP=MATE NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 \
        dbus-run-session -- "$0" --in-session "$work" || status=$?
    exit $status
fi

build=$(cd "$1" && pwd)
[ "$(id -u)" -eq 0 ] || skip "not root (the test mounts the package in a namespace of its own)"
for tool in mate-screensaver mate-screensaver-command dbus-run-session gsettings unshare Xvfb; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
work=$(mktemp -d /var/tmp/vesk-mate-XXXXXX)
trap 'rm -rf --one-file-system "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/vesk_*.deb)
dpkg-deb -x "$deb" "$work/package"
step "built and unpacked $(basename "$deb")"
# The package's /usr over the system's, read-only, in this namespace only.
unshare --mount --propagation private sh -c '
    mount -t overlay vesk-package -o "lowerdir=$1/package/usr:/usr" /usr || exit '$skipped'
    exec "$0" --in-namespace "$1"' "$0" "$work" || {
    status=$?
    [ "$status" -eq $skipped ] && skip "cannot mount an overlay on /usr in a new namespace"
    exit "$status"
}
step "mate-screensaver ran vesk from the package and ended it"
