#!/usr/bin/env bash
# Runs a command in a throwaway Wayland session of one of the desktops people use, for tests
# that click the agent's icon for real: the compositor runs nested in an Xvfb display of its
# own (1280x720), so xdotool on that display is real pointer and key input for it and a
# screenshot of it is the compositor's output. The command runs as a session app: with the
# compositor's Wayland socket and its XWayland display. A private session bus and the
# desktop's ordinary user, as in with-x11-panel.sh; meant to run as root inside the test
# sandbox, whose process namespace ends everything the desktop started with this script.
#
#   with-wayland-desktop.sh --desktop gnome|plasma [--no-extension] [--own DIR]...
#                           [--scale S [--native-scaling]] -- COMMAND [ARGS...]
#
#   --desktop       gnome: GNOME Shell (43 on Debian 12, 48 on Debian 13, 50 on Debian
#                   testing; top bar), with the AppIndicator extension as Ubuntu's session
#                   has it; plasma: KWin and plasmashell (Plasma 5.27, 6.3 or 6.7), the
#                   default panel at the bottom. GNOME 50 has no nested mode: its development
#                   kit (--devkit, the shell headless with a viewer on Xvfb that shows it
#                   through PipeWire and passes input through libei) stands in for it.
#   --no-extension  gnome only: no extension at all, as Fedora's session (no tray)
#   --own           a folder made (if need be) and given to the user, e.g. /Applications
#   --scale         the output's scale (2, 1.5, 1.25), the outer display that much larger:
#                   GNOME: MUTTER_DEBUG_DUMMY_MONITOR_SCALES on a 1280x800-point mode (mutter
#                   wants 1024x768 points at least), a fractional scale with its
#                   scale-monitor-framebuffer setting (X clients then drawn at 1x and
#                   enlarged; the nested window then shows the output in points, in its
#                   top-left corner); Plasma 5: kwin_wayland's --scale and kwinrc's
#                   [Xwayland] Scale; Plasma 6: the output's scale in kwinoutputconfig.json.
#                   Where XWayland has device pixels (GNOME at whole numbers or with native
#                   scaling, Plasma), X clients get Xft.dpi (96 x S), as the session's
#                   settings daemon gives them
#   --native-scaling  GNOME 47+ only: mutter's xwayland-native-scaling too (with
#                   scale-monitor-framebuffer): X clients at device pixels, the click points
#                   of the shell in points; the nested window shows the output in points
#
# The command gets WAYLAND_DISPLAY, DISPLAY (XWayland) and XAUTHORITY where it needs one,
# XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS, XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP,
# DESKTOP_SCREEN_DISPLAY (the outer Xvfb display: screenshots and xdotool input),
# DESKTOP_PANEL_NAME (gnome-wayland, gnome-wayland-bare, plasma-wayland),
# DESKTOP_PANEL_EDGE (top or bottom), DESKTOP_SCALE (1 unless given) and
# DESKTOP_X_PER_SHOT (XWayland's pixels per pixel of the outer display: S with native
# scaling, else 1).
#
# With X11_PANEL_LOGS=DIR, the desktop's logs and a trace of the session bus are kept in DIR.
#
# Exit status: the command's; 77 (a skip for CTest) when a piece of the desktop is missing.
set -uo pipefail

desktop=
extension=yes
owned=()
scale=1
native=no
while (($#)); do
    case $1 in
    --desktop) desktop=$2; shift 2 ;;
    --no-extension) extension=no; shift ;;
    --own) owned+=("$2"); shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --native-scaling) native=yes; shift ;;
    --) shift; break ;;
    *) break ;;
    esac
done
usage="usage: $0 --desktop gnome|plasma [--no-extension] [--own DIR]... [--scale S] -- COMMAND..."
if ((!$#)); then
    echo "$usage" >&2
    exit 2
fi
tools=(Xvfb Xwayland dbus-daemon dbus-send setpriv xdotool xprop import)
devkit=
case $desktop in
gnome)
    tools+=(gnome-shell gsettings)
    if command -v gnome-shell >/dev/null && ! gnome-shell --help 2>&1 | grep -q -- '--nested'; then
        devkit=/usr/libexec/mutter-devkit
        tools+=("$devkit" pipewire wireplumber gdbus)
    fi
    ;;
plasma)
    # Plasma 6's kded and Qt (Debian 13) or Plasma 5's (Debian 12).
    kded=$(command -v kded6 >/dev/null && echo kded6 || echo kded5)
    qt=qt${kded#kded}
    tools+=(kwin_wayland plasmashell "$kded" dbus-update-activation-environment)
    ;;
*) echo "$usage" >&2; exit 2 ;;
esac
for tool in "${tools[@]}"; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (see scripts/setup.sh)" >&2
        exit 77
    fi
done
if [[ $desktop == gnome && $extension == yes ]] &&
    [[ ! -d /usr/share/gnome-shell/extensions/ubuntu-appindicators@ubuntu.com ]]; then
    echo "SKIP: GNOME's AppIndicator extension is not installed" >&2
    exit 77
fi
if [[ $native == yes ]]; then
    shell_major=$([[ $desktop == gnome ]] && gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
    if ((${shell_major:-0} < 47)); then
        echo "SKIP: mutter scales X clients natively from GNOME 47 on" >&2
        exit 77
    fi
fi
if [[ -n $devkit && $scale != 1 ]]; then
    # The development kit's viewer shows one monitor of the size it is given, at 1x.
    echo "SKIP: scaled runs of GNOME's development kit are not set up here" >&2
    exit 77
fi
# Qt 6.11 has one libqwayland.so where earlier ones had libqwayland-generic.so.
if [[ $desktop == plasma ]] &&
    ! compgen -G "/usr/lib/*/$qt/plugins/platforms/libqwayland-generic.so" >/dev/null &&
    ! compgen -G "/usr/lib/*/$qt/plugins/platforms/libqwayland.so" >/dev/null; then
    echo "SKIP: the Wayland platform of $qt, which plasmashell uses, is not installed" >&2
    exit 77
fi

work=$(mktemp -d)
chmod 755 "$work"
source "$(dirname "$0")/desktop-session.sh"
xvfb_pid=
bus_pid=
compositor_pid=
shell_pid=
command_pid=
pipewire_pids=()
cleanup() {
    if [[ -n ${X11_PANEL_LOGS:-} ]]; then
        mkdir -p "$X11_PANEL_LOGS" && cp "$work"/*.log "$X11_PANEL_LOGS"/ 2>/dev/null
    fi
    stop "$command_pid"
    stop "$shell_pid"
    stop "$compositor_pid"
    for pid in "${pipewire_pids[@]}"; do stop "$pid"; done
    stop "$bus_pid"
    stop "$system_bus_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

desktop_user "${owned[@]}"
desktop_runtime_dir
unset WAYLAND_DISPLAY DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY QT_QPA_PLATFORM
# The output's size in device pixels; at a scale, GNOME's 1280x800 points.
whole_scale=$(awk -v s="$scale" 'BEGIN { print (s == int(s)) ? "yes" : "no" }')
screen_size=1280x720
if [[ $scale != 1 ]]; then
    points_h=720
    [[ $desktop == gnome ]] && points_h=800
    screen_size=$(awk -v s="$scale" -v h="$points_h" 'BEGIN { printf "%dx%d", 1280 * s, h * s }')
fi
export DESKTOP_SCALE=$scale DESKTOP_X_PER_SHOT=1
[[ $native == yes ]] && DESKTOP_X_PER_SHOT=$scale
desktop_xvfb "$screen_size" || exit 1
export DESKTOP_SCREEN_DISPLAY=$DISPLAY
export XDG_SESSION_TYPE=wayland
socket=wayland-desk
case $desktop in
gnome)
    export XDG_CURRENT_DESKTOP=ubuntu:GNOME DESKTOP_PANEL_NAME=gnome-wayland
    if [[ $extension == no ]]; then
        XDG_CURRENT_DESKTOP=GNOME DESKTOP_PANEL_NAME=gnome-wayland-bare
    fi
    export DESKTOP_PANEL_EDGE=top
    ;;
plasma)
    export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=${kded#kded}
    export DESKTOP_SESSION=plasmawayland DESKTOP_PANEL_NAME=plasma-wayland DESKTOP_PANEL_EDGE=bottom
    ;;
esac
# The session's variables are the bus's too: services it starts (kactivitymanagerd, kded)
# find the session.
export WAYLAND_DISPLAY=$socket
desktop_session_bus || exit 1
chown -R "$uid:$gid" "$work"

# wait_until SECONDS PID CONDITION: polls the shell condition until it holds (0), the
# process PID ends or the time is up (1).
wait_until() {
    local seconds=$1 pid=$2 condition=$3 _
    for _ in $(seq $((seconds * 10))); do
        eval "$condition" && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# wait_to_start WHAT LOG SECONDS PID CONDITION: wait_until, and where the condition never
# holds, WHAT did not come up: the end of its LOG, and the run ends.
wait_to_start() {
    local what=$1 log=$2
    shift 2
    wait_until "$@" && return 0
    echo "$what did not come up:" >&2
    tail -n 40 "$log" >&2
    exit 1
}

# xwayland_display PID: the display number of the Xwayland that runs under the process.
xwayland_display() {
    local cmdline
    for cmdline in /proc/[0-9]*/cmdline; do
        tr '\0' ' ' <"$cmdline" 2>/dev/null | sed -n 's/^[^ ]*Xwayland \(:[0-9]*\) .*/\1/p'
    done | head -n1
}

# user_x_display: the display whose X socket the desktop's user owns.
user_x_display() {
    find /tmp/.X11-unix -maxdepth 1 -type s -user "$uid" -name 'X[0-9]*' -printf ':%f\n' |
        sed 's/^:X/:/' | head -n1
}

# has_name NAME: the name has an owner on the session bus (asked as its user, the one it
# admits).
has_name() {
    "${as_user[@]}" dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# monitor_size: the size of the shell's one monitor, WxH, as its display configuration says.
monitor_size() {
    "${as_user[@]}" gdbus call --session --dest org.gnome.Mutter.DisplayConfig \
        --object-path /org/gnome/Mutter/DisplayConfig \
        --method org.gnome.Mutter.DisplayConfig.GetCurrentState 2>/dev/null |
        grep -o "'[0-9]*x[0-9]*@" | head -n1 | tr -d "'@"
}

# devkit_fill_screen: the development kit's viewer, a window with a title bar and borders,
# laid over the whole screen with its monitor exactly on it: the monitor takes the viewer's
# size, so that the screen's pixels are the shell's, as a nested shell's were.
devkit_fill_screen() {
    local viewer size width height
    wait_until 30 "$compositor_pid" \
        'viewer=$(xdotool search --name "Mutter Development Kit" 2>/dev/null | head -n1) &&
            [[ -n $viewer && -n $(monitor_size) ]]' || {
        echo "the development kit's viewer did not come up:" >&2
        tail -n 40 "$work/gnome-shell.log" >&2
        exit 1
    }
    eval "$(xdotool getwindowgeometry --shell "$viewer")" # WIDTH, HEIGHT
    size=$(monitor_size)
    width=${size%x*} height=${size#*x}
    # Equal borders at the sides and the bottom; the title bar takes the rest of the top.
    local side=$(((WIDTH - width) / 2))
    local top=$((HEIGHT - height - side))
    xdotool windowsize "$viewer" $((1280 + 2 * side)) $((720 + top + side)) \
        windowmove "$viewer" $((-side)) $((-top))
    wait_until 10 "$compositor_pid" '[[ $(monitor_size) == 1280x720 ]]' || {
        echo "the development kit's monitor is $(monitor_size), not 1280x720" >&2
        exit 1
    }
}

case $desktop in
gnome)
    desktop_gnome_mends
    if [[ $extension == yes ]]; then
        "${as_user[@]}" gsettings set org.gnome.shell enabled-extensions \
            "['ubuntu-appindicators@ubuntu.com']"
    else
        "${as_user[@]}" gsettings set org.gnome.shell enabled-extensions "[]"
    fi
    # Banners stay on: turned off they are GNOME's do-not-disturb, which holds balloons back.
    [[ -n ${X11_PANEL_LOGS:-} ]] && export G_MESSAGES_DEBUG=Ubuntu-AppIndicators
    # Said each time: a release may turn some on by default (Debian 13's mutter scales X
    # clients natively unless told otherwise).
    features="[]"
    [[ $whole_scale == no ]] && features="['scale-monitor-framebuffer']"
    [[ $native == yes ]] && features="['scale-monitor-framebuffer', 'xwayland-native-scaling']"
    [[ $scale != 1 ]] &&
        "${as_user[@]}" gsettings set org.gnome.mutter experimental-features "$features"
    if [[ -n $devkit ]]; then
        # The viewer's screencast goes through PipeWire, which the session runs.
        "${as_user[@]}" pipewire >"$work/pipewire.log" 2>&1 &
        pipewire_pids+=($!)
        wait_to_start PipeWire "$work/pipewire.log" 10 "$!" '[[ -S $XDG_RUNTIME_DIR/pipewire-0 ]]'
        "${as_user[@]}" wireplumber >"$work/wireplumber.log" 2>&1 &
        pipewire_pids+=($!)
        # The viewer starts with it, on the outer display: with the session's own Wayland
        # socket in its environment it would open inside the shell it shows.
        MUTTER_DEBUG=${MUTTER_DEBUG:-} "${as_user[@]}" env -u WAYLAND_DISPLAY gnome-shell \
            --devkit --wayland-display "$socket" >"$work/gnome-shell.log" 2>&1 &
    else
        MUTTER_DEBUG_DUMMY_MODE_SPECS=$screen_size MUTTER_DEBUG_DUMMY_MONITOR_SCALES=$scale \
            MUTTER_DEBUG=${MUTTER_DEBUG:-} "${as_user[@]}" gnome-shell --nested --wayland \
            --wayland-display "$socket" --sm-disable >"$work/gnome-shell.log" 2>&1 &
    fi
    compositor_pid=$!
    # Ready once its start is complete: only then does it add icons and answer
    # registrations.
    ready='grep -q "GNOME Shell started" "$work/gnome-shell.log"'
    [[ $extension == yes ]] && ready+=' && has_name org.kde.StatusNotifierWatcher'
    wait_to_start "GNOME Shell" "$work/gnome-shell.log" 90 "$compositor_pid" "$ready"
    [[ -n $devkit ]] && devkit_fill_screen
    export DISPLAY=$(xwayland_display)
    XAUTHORITY=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n1)
    export XAUTHORITY
    # It comes up in the overview: Escape (to the nested window, under the pointer) leaves
    # it for the bare desktop.
    DISPLAY=$DESKTOP_SCREEN_DISPLAY xdotool mousemove 640 400
    for _ in 1 2; do
        sleep 2
        DISPLAY=$DESKTOP_SCREEN_DISPLAY xdotool key Escape
    done
    sleep 2
    ;;
plasma)
    # kwin_wayland's file capability (cap_sys_resource) is more than the sandbox lets a
    # program have, so that its exec fails: a plain copy runs.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
    export KWIN_COMPOSE=Q
    scale_options=()
    if [[ $scale != 1 ]]; then
        scale_options=(--scale "$scale")
        mkdir -p "$user_home/.config"
        printf '[Xwayland]\nScale=%s\n' "$scale" >"$user_home/.config/kwinrc"
        # KWin 6 gives an output it has no saved entry for a scale of its own (1 here,
        # whatever --scale says): an entry for the nested output, X11-0 (no EDID), at S.
        [[ $kded == kded6 ]] && cat >"$user_home/.config/kwinoutputconfig.json" <<EOF
[
    {"name": "outputs", "data": [
        {"connectorName": "X11-0", "scale": $scale, "transform": "Normal"}
    ]},
    {"name": "setups", "data": [
        {"lidClosed": false, "outputs": [
            {"enabled": true, "outputIndex": 0, "priority": 0, "position": {"x": 0, "y": 0}}
        ]}
    ]}
]
EOF
        chown -R "$uid:$gid" "$user_home/.config"
    fi
    "${as_user[@]}" env DISPLAY="$DESKTOP_SCREEN_DISPLAY" "$work/kwin_wayland" \
        --x11-display "$DESKTOP_SCREEN_DISPLAY" --width 1280 --height 720 "${scale_options[@]}" \
        --xwayland \
        --socket "$socket" --no-lockscreen >"$work/kwin.log" 2>&1 &
    compositor_pid=$!
    # KWin 6 listens on the X socket itself and starts XWayland for the first X client;
    # KWin 5's XWayland makes it. Either way it is the user's, where the outer Xvfb's is
    # root's.
    wait_to_start KWin "$work/kwin.log" 60 "$compositor_pid" \
        '[[ -S $XDG_RUNTIME_DIR/$socket ]] && [[ -n $(user_x_display) ]]'
    export DISPLAY=$(user_x_display)
    wait_to_start "KWin's XWayland" "$work/kwin.log" 30 "$compositor_pid" \
        '"${as_user[@]}" xprop -root >/dev/null 2>&1'
    "${as_user[@]}" dbus-update-activation-environment DISPLAY="$DISPLAY" \
        WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE XDG_CURRENT_DESKTOP KDE_FULL_SESSION \
        KDE_SESSION_VERSION DESKTOP_SESSION
    # A session's start loads kded's tray watcher; plasmashell alone does not.
    "${as_user[@]}" dbus-send --session --print-reply --dest="org.kde.$kded" /kded \
        "org.kde.$kded.loadModule" string:statusnotifierwatcher >/dev/null
    "${as_user[@]}" env QT_QPA_PLATFORM=wayland plasmashell >"$work/plasmashell.log" 2>&1 &
    shell_pid=$!
    wait_to_start plasmashell "$work/plasmashell.log" 90 "$shell_pid" \
        'has_name org.kde.StatusNotifierWatcher && has_name org.kde.StatusNotifierHost-$shell_pid'
    "${as_user[@]}" bash -c "$plasma_plain_wallpaper"
    sleep 3
    ;;
esac
if [[ -z $DISPLAY ]]; then
    echo "the desktop's XWayland did not start" >&2
    exit 1
fi
if [[ $scale != 1 && ($desktop == plasma || $whole_scale == yes || $native == yes) ]]; then
    awk -v s="$scale" 'BEGIN { printf "Xft.dpi: %d\n", 96 * s }' |
        "${as_user[@]}" env DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" xrdb -merge -
fi

if [[ -n ${X11_PANEL_LOGS:-} ]]; then
    "${as_user[@]}" dbus-monitor --session >"$work/dbus-monitor.log" 2>&1 &
fi
desktop_run "$@"
exit $?
