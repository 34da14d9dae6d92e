#!/usr/bin/env bash
# Runs a command on a throwaway Wayland desktop with a StatusNotifierItem tray, for tests
# that need a real compositor and a real tray host: sway headless (no GPU, no input
# devices) with XWayland, waybar with its tray module as the SNI host, and a private
# session bus. Meant to run as root inside the test sandbox (sway will not run as root):
# it then makes an ordinary user and runs the desktop and the command as that user. Run by
# an ordinary user it uses that user. Everything started here is stopped afterwards.
#
#   with-sway-desktop.sh [--edge top|bottom] [--waybar now|late|none] [--size WxH]
#                        [--own DIR]... -- COMMAND [ARGS...]
#
#   --edge    the panel's screen edge (default top)
#   --waybar  now: the panel is up before the command starts (default); late: the command
#             starts first and the panel only when it runs "$SWAY_DESKTOP_PANEL start";
#             none: no panel at all
#   --size    the output's size (default 1280x720)
#   --own     a folder made (if need be) and given to the user, e.g. /Applications
#
# The command gets WAYLAND_DISPLAY, DISPLAY (XWayland), SWAYSOCK, XDG_RUNTIME_DIR and
# DBUS_SESSION_BUS_ADDRESS, and SWAY_DESKTOP_PANEL: a script taking start, stop or restart
# that controls waybar (start waits until its watcher is on the bus).
#
# The desktop's and waybar's configurations are the files of tests/support/desktops/.
#
# Exit status: the command's; 77 (a skip for CTest) when a piece of the desktop is missing.
set -uo pipefail

edge=top
waybar_mode=now
size=1280x720
owned=()
while (($#)); do
    case $1 in
    --edge) edge=$2; shift 2 ;;
    --waybar) waybar_mode=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --own) owned+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
if ((!$#)); then
    echo "usage: $0 [--edge top|bottom] [--waybar now|late|none] [--size WxH] [--own DIR]... -- COMMAND..." >&2
    exit 2
fi
for tool in sway swaymsg waybar Xwayland dbus-daemon dbus-send setpriv; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (apt-get install sway waybar xwayland dbus util-linux)" >&2
        exit 77
    fi
done

work=$(mktemp -d)
chmod 755 "$work"
source "$(dirname "$0")/desktop-session.sh"
bus_pid=
sway_pid=
command_pid=
cleanup() {
    stop "$command_pid"
    [[ -x $work/panel ]] && "$work/panel" stop >/dev/null 2>&1
    stop "$sway_pid"
    stop "$bus_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

desktop_user "${owned[@]}"
desktop_runtime_dir
unset WAYLAND_DISPLAY DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
desktop_session_bus || exit 1

sed "s/^output HEADLESS-1 resolution .*/output HEADLESS-1 resolution $size/" \
    "$desktops/sway.conf" >"$work/sway.conf"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    "${as_user[@]}" sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!

socket=
for _ in $(seq 150); do
    socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-? 2>/dev/null | head -n1)
    [[ -n $socket ]] && [[ -S $XDG_RUNTIME_DIR/bus ]] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -z $socket ]] || [[ ! -S $XDG_RUNTIME_DIR/bus ]]; then
    echo "sway or the session bus did not start:" >&2
    cat "$work/sway.log" "$work/bus.log" >&2
    exit 1
fi
export WAYLAND_DISPLAY=$socket
export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1)
# XWayland starts lazily, on the first X11 client; its socket tells the display number.
for _ in $(seq 50); do
    x=$(ls /tmp/.X11-unix 2>/dev/null | sed -n 's/^X\([0-9]*\)$/\1/p' | head -n1)
    [[ -n $x ]] && break
    sleep 0.1
done
[[ -n ${x:-} ]] && export DISPLAY=:$x

sed "s/\"position\": \"top\"/\"position\": \"$edge\"/" "$desktops/waybar.json" >"$work/waybar.json"
cp "$desktops/waybar.css" "$work/waybar.css"

# The panel's control script, for this script and for the command (run as the user).
printf '#!/bin/sh\nexec waybar -c %s -s %s\n' "$work/waybar.json" "$work/waybar.css" \
    >"$work/start-waybar"
chmod 755 "$work/start-waybar"
desktop_panel_control "$work/panel" waybar "$work/start-waybar" has_watcher
chown -R "$uid:$gid" "$work"
export SWAY_DESKTOP_PANEL=$work/panel
if [[ $waybar_mode == now ]]; then
    "${as_user[@]}" "$work/panel" start || exit 1
fi

desktop_run "$@"
exit $?
