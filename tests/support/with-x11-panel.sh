#!/usr/bin/env bash
# Runs a command on a throwaway X11 desktop under one of the panels people use, for tests
# that click the agent's icon for real: Xvfb (1280x720) on a free display number, a private
# session bus, the panel with its StatusNotifierItem tray and what it needs (a window
# manager, GNOME's mends), all as an ordinary user. Meant to run as root inside the test
# sandbox; it then makes that user and runs everything but Xvfb and the system bus as the
# user. Everything started here ends with it: the sandbox's process namespace ends with this
# script, so services the session bus starts on demand go too.
#
#   with-x11-panel.sh --panel xfce|lxqt|gnome|gnome-bare|plasma|trayer [--start now|late]
#                     [--own DIR]... [--monitors one|two] [--scale S] -- COMMAND [ARGS...]
#
#   --panel  xfce: xfce4-panel on top (the systray plugin, a clock right of it), xfwm4 as
#            window manager;
#            lxqt: lxqt-panel on top (the statusnotifier plugin, a clock right of it), xfwm4
#            as window manager;
#            gnome: GNOME Shell on X11 with the AppIndicator extension (top bar);
#            gnome-bare: GNOME Shell on X11 with no extension: no tray of any kind, the
#            shell's own notification server;
#            plasma: kwin_x11 and plasmashell, its default panel at the bottom;
#            trayer: Debian's trayer, an XEmbed tray (no StatusNotifierItem host) at the top
#            right, xfwm4 as window manager
#   --start  now: the panel is up before the command starts (default); late: the command
#            starts first and the panel only when it runs "$DESKTOP_PANEL start"
#   --own    a folder made (if need be) and given to the user, e.g. /Applications
#   --monitors two: one X screen twice as wide, split into two monitors (RandR 1.5): LEFT,
#            the primary one, and RIGHT, which holds the panel (xfce, lxqt, trayer). GTK
#            ignores a monitor without an output, so for a GTK panel (xfce, trayer) the
#            screen's one output goes to RIGHT, else to LEFT. `xrandr --delmonitor RIGHT` is
#            its unplug; where RIGHT had the output, Xvfb then shows the whole screen as one
#            monitor of that output's.
#   --scale  the desktop's scale (2, 1.5, 1.25): the screen that much larger in device
#            pixels and the desktop scaled as its own session does it: Xft.dpi (96 x S) for
#            GTK, GNOME (with its scaling-factor at 2x) and the agent's Qt; lxqt: the
#            session's QT_SCALE_FACTOR instead, for the panel and the command; plasma:
#            QT_SCREEN_SCALE_FACTORS too, as its session exports; xfce at a whole number:
#            GDK_SCALE for the panel too
#
# The command gets DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM=xcb,
# DESKTOP_PANEL (a script taking start, stop or restart that controls the panel; start
# waits until its tray watcher is on the bus), DESKTOP_PANEL_NAME, DESKTOP_PANEL_EDGE
# (top or bottom), DESKTOP_SCALE (1 unless given) and DESKTOP_MONITORS (the monitors,
# "X,Y,W,H" in device pixels, blank-separated, the panel's last).
#
# With X11_PANEL_LOGS=DIR, the desktop's logs and a trace of the session bus are kept in DIR
# (inside the test sandbox, under a folder it binds, such as build/tests/desktop/shots),
# GNOME's extension logs its debug lines, and a GNOME Shell that crashes leaves its core there.
# The panels' configurations are the files of tests/support/desktops/.
#
# Exit status: the command's; 77 (a skip for CTest) when a piece of the desktop is missing.
set -uo pipefail

panel=
start_mode=now
owned=()
monitors=one
scale=1
while (($#)); do
    case $1 in
    --panel) panel=$2; shift 2 ;;
    --start) start_mode=$2; shift 2 ;;
    --own) owned+=("$2"); shift 2 ;;
    --monitors) monitors=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
    esac
done
usage="usage: $0 --panel xfce|lxqt|gnome|gnome-bare|plasma|trayer [--start now|late] [--own DIR]... [--monitors one|two] [--scale S] -- COMMAND..."
if ((!$#)); then
    echo "$usage" >&2
    exit 2
fi
tools=(Xvfb dbus-daemon dbus-send setpriv xdotool xprop import)
case $panel in
xfce) tools+=(xfce4-panel xfwm4 xfconf-query) ;;
lxqt) tools+=(lxqt-panel xfwm4) ;;
gnome | gnome-bare) tools+=(gnome-shell gsettings) ;;
plasma)
    # Plasma 6's kded (Debian 13) or Plasma 5's (Debian 12).
    kded=$(command -v kded6 >/dev/null && echo kded6 || echo kded5)
    tools+=(plasmashell kwin_x11 "$kded")
    ;;
trayer) tools+=(trayer xfwm4) ;;
*) echo "$usage" >&2; exit 2 ;;
esac
[[ $monitors == one || $monitors == two ]] || { echo "$usage" >&2; exit 2; }
[[ $monitors == two ]] && tools+=(xrandr)
[[ $scale != 1 ]] && tools+=(xrdb)
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (see scripts/setup.sh --tests)" >&2
        exit 77
    fi
done
# GNOME Shell 50 on runs on Wayland alone (X clients through XWayland): no X11 session.
if [[ $panel == gnome* ]] && ! gnome-shell --help 2>&1 | grep -qE '^ *--x11 '; then
    echo "SKIP: $(gnome-shell --version 2>/dev/null) has no X11 session (GNOME 50 on);" \
        "with-wayland-desktop.sh runs it" >&2
    exit 77
fi
if [[ $panel == gnome ]] &&
    [[ ! -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ]]; then
    echo "SKIP: GNOME's AppIndicator extension is not installed" >&2
    exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
source "$(dirname "$0")/desktop-session.sh"
xvfb_pid=
bus_pid=
wm_pid=
command_pid=
cleanup() {
    if [[ -n ${X11_PANEL_LOGS:-} ]]; then
        mkdir -p "$X11_PANEL_LOGS" && cp "$work"/*.log "$work"/core* "$X11_PANEL_LOGS"/ 2>/dev/null
    fi
    stop "$command_pid"
    [[ -x $work/panel ]] && "${as_user[@]}" "$work/panel" stop >/dev/null 2>&1
    stop "$wm_pid"
    stop "$bus_pid"
    stop "$system_bus_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

desktop_user "${owned[@]}"
desktop_runtime_dir
unset WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb
# One monitor's size in device pixels.
monitor_w=$(awk -v s="$scale" 'BEGIN { printf "%d", 1280 * s }')
monitor_h=$(awk -v s="$scale" 'BEGIN { printf "%d", 720 * s }')
if [[ $monitors == two ]]; then
    desktop_xvfb "$((2 * monitor_w))x$monitor_h" || exit 1
    mm="$((monitor_w * 338 / 1280))x$((monitor_h * 190 / 720))"
    # GTK sees only a monitor with an output: Xvfb's one output goes to the GTK panel's
    # monitor; a Qt panel sees both, and the output stays with the primary one.
    left_output=none right_output=screen
    [[ $panel == lxqt ]] && left_output=screen right_output=none
    xrandr --setmonitor '*LEFT' "$monitor_w/${mm%x*}x$monitor_h/${mm#*x}+0+0" \
        "$left_output" >/dev/null &&
        xrandr --setmonitor RIGHT "$monitor_w/${mm%x*}x$monitor_h/${mm#*x}+$monitor_w+0" \
            "$right_output" >/dev/null || { echo "xrandr could not split the screen" >&2; exit 1; }
    export DESKTOP_MONITORS="0,0,$monitor_w,$monitor_h $monitor_w,0,$monitor_w,$monitor_h"
else
    desktop_xvfb "${monitor_w}x$monitor_h" || exit 1
    export DESKTOP_MONITORS="0,0,$monitor_w,$monitor_h"
fi
export DESKTOP_SCALE=$scale
if [[ $scale != 1 ]]; then
    if [[ $panel == lxqt ]]; then
        export QT_SCALE_FACTOR=$scale
    else
        awk -v s="$scale" 'BEGIN { printf "Xft.dpi: %d\n", 96 * s }' | xrdb -merge -
        # Plasma's start exports the screens' factors too, which its Qt 5 shell needs.
        [[ $panel == plasma ]] && export QT_SCREEN_SCALE_FACTORS=$scale
    fi
fi
desktop_session_bus || exit 1
export DESKTOP_PANEL=$work/panel DESKTOP_PANEL_NAME=$panel DESKTOP_PANEL_EDGE=top
config=$user_home/.config
mkdir -p "$config" && chown "$uid:$gid" "$config"

# as_user_bg LOG COMMAND...: a program of the desktop's, in the background, in wm_pid.
as_user_bg() {
    local log=$1
    shift
    "${as_user[@]}" "$@" >"$work/$log" 2>&1 &
    wm_pid=$!
}

# xfwm4 as window manager: it publishes the work area the panel reserves (nobody does
# without one), as on a real desktop. Up before the panel, which asks for it.
start_xfwm4() {
    as_user_bg xfwm4.log xfwm4 --compositor=off
    local _
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    echo "xfwm4 did not come up:" >&2
    cat "$work/xfwm4.log" >&2
    exit 1
}

start_script=$work/start-panel
ready=has_watcher
seconds=15
after=:
case $panel in
xfce)
    mkdir -p "$config/xfce4/xfconf/xfce-perchannel-xml"
    cp "$desktops/xfce4-panel.xml" "$config/xfce4/xfconf/xfce-perchannel-xml/"
    gdk_scale=
    [[ $scale == 2 ]] && gdk_scale='GDK_SCALE=2 '
    printf '#!/bin/sh\n%sexec xfce4-panel --disable-wm-check\n' "$gdk_scale" >"$start_script"
    start_xfwm4
    ;;
lxqt)
    # The panel rewrites its settings when it quits: copied afresh before each start, on the
    # second monitor where there are two.
    sed "s/^desktop=.*/desktop=$([[ $monitors == two ]] && echo 1 || echo 0)/" \
        "$desktops/lxqt-panel.conf" >"$work/lxqt-panel.conf"
    printf '#!/bin/sh\nmkdir -p %s/lxqt\ncp %s %s/lxqt/panel.conf\nexec lxqt-panel\n' \
        "$config" "$work/lxqt-panel.conf" "$config" >"$start_script"
    start_xfwm4
    ;;
gnome | gnome-bare)
    desktop_gnome_mends
    extensions="['ubuntu-appindicators@ubuntu.com']"
    [[ $panel == gnome-bare ]] && extensions="[]"
    "${as_user[@]}" gsettings set org.gnome.shell enabled-extensions "$extensions"
    [[ $scale == 2 ]] &&
        "${as_user[@]}" gsettings set org.gnome.desktop.interface scaling-factor 2
    # Banners stay on: turned off they are GNOME's do-not-disturb, which holds the agent's
    # update offer back.
    cat >"$start_script" <<'EOF'
#!/bin/sh
export XDG_SESSION_TYPE=x11 XDG_CURRENT_DESKTOP=GNOME
if [ -n "${X11_PANEL_LOGS:-}" ]; then
    export G_MESSAGES_DEBUG=Ubuntu-AppIndicators
    # A crash leaves its core beside the logs.
    ulimit -c unlimited
    cd "$(dirname "$0")"
fi
exec gnome-shell --x11 --replace --sm-disable
EOF
    # Ready once this start is complete: the shell logs it when its start-up animation is
    # over, and only then does it add icons and answer registrations. The log holds the
    # shells before a restart too.
    ready='has_watcher && started_log | grep -q "GNOME Shell started"'
    # With no extension there is no watcher: the shell's notification server instead.
    [[ $panel == gnome-bare ]] &&
        ready='has_name org.freedesktop.Notifications && started_log | grep -q "GNOME Shell started"'
    seconds=90
    # The shell comes up in the overview; Escape leaves it for the bare desktop.
    after='sleep 1; xdotool key Escape; sleep 1; xdotool key Escape; sleep 1'
    ;;
plasma)
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=${kded#kded}
    export XDG_SESSION_TYPE=x11 DESKTOP_SESSION=plasma
    DESKTOP_PANEL_EDGE=bottom
    as_user_bg kwin.log kwin_x11
    for _ in $(seq 150); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    # A session's start loads kded's tray watcher; plasmashell alone does not.
    cat >"$start_script" <<EOF
#!/bin/sh
dbus-send --session --print-reply --dest=org.kde.$kded /kded org.kde.$kded.loadModule \
    string:statusnotifierwatcher >/dev/null
exec plasmashell
EOF
    # The watcher (kded's) outlives a restart of the shell: wait for the new shell's host.
    ready='has_watcher && has_name org.kde.StatusNotifierHost-$pid'
    seconds=60
    after="$plasma_plain_wallpaper; sleep 2"
    ;;
trayer)
    # On the panel's monitor (GTK's second where there are two), its width what its icons
    # need. No watcher: ready once its window is there.
    trayer_monitor=$([[ $monitors == two ]] && echo 1 || echo primary)
    printf '#!/bin/sh\nexec trayer --edge top --align right --widthtype request --height 28 --monitor %s\n' \
        "$trayer_monitor" >"$start_script"
    ready='xdotool search --class trayer >/dev/null'
    after='sleep 1'
    start_xfwm4
    ;;
esac
chmod 755 "$start_script"
desktop_panel_control "$DESKTOP_PANEL" "$panel" "$start_script" "$ready" "$seconds" "$after"
chown -R "$uid:$gid" "$work" "$config"
if [[ $start_mode == now ]]; then
    "${as_user[@]}" "$DESKTOP_PANEL" start || exit 1
fi

if [[ -n ${X11_PANEL_LOGS:-} ]]; then
    "${as_user[@]}" dbus-monitor --session >"$work/dbus-monitor.log" 2>&1 &
fi
desktop_run "$@"
exit $?
