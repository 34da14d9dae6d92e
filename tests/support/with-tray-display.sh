#!/usr/bin/env bash
# Runs a command on a throwaway X display with a system tray, for tests that need real
# windows: Xvfb on a free display number (white root window), Debian's trayer as the tray
# host (XEmbed; stalonetray where trayer is not installed, as after Debian 13, or where
# XEMBED_TRAY=stalonetray asks for it), and a private session bus, so Qt's tray icon docks in
# the tray rather than looking for a StatusNotifierItem host. Everything started here is
# stopped afterwards.
#
#   with-tray-display.sh [--edge top|bottom] [--align left|center|right] [--size WxH]
#                        [--wm xfwm4] -- COMMAND [ARGS...]
#
# The tray panel sits on that screen edge (default top), its icons aligned as given
# (default right); the screen is 1024x768 unless given. --wm xfwm4: Xfce's window manager
# runs too (no compositor), placing and focusing the windows as on a desktop.
#
# Exit status: the command's; 77 (a skip for CTest) when Xvfb, a tray, xwininfo or the
# window manager is missing.
set -uo pipefail

edge=top
align=right
size=1024x768
wm=
while (($#)); do
    case $1 in
    --edge) edge=$2; shift 2 ;;
    --align) align=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --wm) wm=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if ((!$#)); then
    echo "usage: $0 [--edge top|bottom] [--align left|center|right] [--size WxH]" \
        "[--wm xfwm4] -- COMMAND..." >&2
    exit 2
fi
if [[ -n $wm && $wm != xfwm4 ]]; then
    echo "$0: the one window manager offered is xfwm4" >&2
    exit 2
fi
tray=${XEMBED_TRAY:-trayer}
command -v "$tray" >/dev/null || tray=stalonetray
for tool in Xvfb "$tray" xwininfo $wm; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (apt-get install xvfb trayer x11-utils, or stalonetray)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
source "$(dirname "$0")/desktop-session.sh"
xvfb_pid=
tray_pid=
wm_pid=
command_pid=
cleanup() {
    stop "$command_pid"
    stop "$tray_pid"
    stop "$wm_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

desktop_xvfb "$size" -wr || exit 1
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

if [[ -n $wm ]]; then
    # Up before the tray's panel, which it then manages as a dock.
    xfwm4 --compositor=off >"$work/wm.log" 2>&1 &
    wm_pid=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
fi

tray_command=(trayer --edge "$edge" --align "$align" --widthtype request --height 24
    --SetDockType true --transparent false)
panel_shown() { xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
if [[ $tray == stalonetray ]]; then
    # One 24-pixel slot to start with, placed as trayer places its panel, and growing away
    # from the screen's side it is aligned to; a dock that reserves its edge.
    width=${size%x*}
    case $align in
    left) x=+0 side=W ;;
    center) x=+$(((width - 24) / 2)) side= ;;
    *) x=-0 side=E ;;
    esac
    case $edge in
    bottom) y=-0 end=S ;;
    *) y=+0 end=N ;;
    esac
    tray_command=(stalonetray --geometry "1x1$x$y" --icon-size 24 --grow-gravity "$end$side"
        --icon-gravity "$end${side:-W}" --window-type dock --window-strut auto
        --skip-taskbar --sticky --dockapp-mode none -bg '#d0d0d0')
    panel_shown() {
        xwininfo -root -tree 2>/dev/null | grep -q '("stalonetray" "stalonetray")'
    }
fi

# The tray's window shows once it holds the tray selection. Now and then its first
# connection to a server that has only just started is refused; it is then started again.
for _ in 1 2 3; do
    "${tray_command[@]}" >"$work/tray.log" 2>&1 &
    tray_pid=$!
    for _ in $(seq 100); do
        panel_shown && break
        kill -0 "$tray_pid" 2>/dev/null || break
        sleep 0.1
    done
    panel_shown && break
    stop "$tray_pid"
    tray_pid=
done
if [[ -z $tray_pid ]]; then
    echo "$tray did not start on $DISPLAY:" >&2
    cat "$work/tray.log" >&2
    exit 1
fi

# In the background, so that a TERM from a test driver's timeout still tears down.
if command -v dbus-run-session >/dev/null; then
    dbus-run-session -- "$@" &
else
    DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$@" &
fi
command_pid=$!
wait "$command_pid"
status=$?
command_pid=
exit $status
