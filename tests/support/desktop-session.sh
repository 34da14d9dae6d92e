# The pieces the throwaway desktops of with-sway-desktop.sh, with-x11-panel.sh and
# with-wayland-desktop.sh share: the desktop's ordinary user, its runtime folder, a private
# session bus, GNOME Shell's mends, and the panel's control script. Sourced, not run; the
# caller sets `work` (a folder of its own, removed afterwards) first.

source "$(dirname "${BASH_SOURCE[0]}")/own-dir.sh"

# The desktops' configuration files.
desktops=$(cd "$(dirname "${BASH_SOURCE[0]}")/desktops" && pwd)

system_bus_pid=

# stop PID: end a process started here and reap it; killed outright if it has not ended 5 s
# after the TERM.
stop() {
    [[ -n $1 ]] && kill "$1" 2>/dev/null || return 0
    local _
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

# desktop_user DIR...: the desktop's user, in uid and gid, and as_user, the command prefix
# that runs a program as that user. Run as root (in the sandbox) it makes an ordinary user,
# since desktops refuse root or behave differently under it; else it is the caller. Each
# DIR is made if need be and given to that user.
desktop_user() {
    as_user=()
    if ((EUID == 0)); then
        command -v useradd >/dev/null || { echo "SKIP: useradd is missing" >&2; exit 77; }
        local user=desk
        id -u "$user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$user" ||
            { echo "could not make the user $user" >&2; exit 1; }
        uid=$(id -u "$user")
        gid=$(id -g "$user")
        user_home=$(getent passwd "$user" | cut -d: -f6)
        as_user=(setpriv "--reuid=$uid" "--regid=$gid" --init-groups
            env "HOME=$user_home" "USER=$user" "LOGNAME=$user")
        local dir
        for dir in "$@"; do
            mkdir -p "$dir" && chown -R "$uid:$gid" "$dir"
        done
    else
        uid=$EUID
        gid=$(id -g)
        user_home=$HOME
        local dir
        for dir in "$@"; do mkdir -p "$dir"; done
    fi
}

# desktop_xvfb WxH [XVFB OPTION]...: an Xvfb screen of that size on the first free display
# number, in xvfb_pid, and DISPLAY naming it. Returns 1 when it does not come up.
desktop_xvfb() {
    local size=$1
    shift
    # Xvfb picks the number itself and writes it once it listens. Starts here take turns, so
    # that each new server finds the sockets of those already running: under a lock in a
    # folder of this user's, since root opening a fixed name in /tmp truncates whatever file
    # another user's link there points at.
    local locks=${TMPDIR:-/tmp}/corrimont-tests-$EUID
    own_dir "$locks" || return 1
    exec 9>"$locks/xvfb-start.lock"
    flock 9
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$work/display" \
        2>"$work/xvfb.log" 9>&- &
    xvfb_pid=$!
    local _
    for _ in $(seq 100); do
        [[ -s $work/display ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    flock -u 9
    exec 9>&-
    if [[ ! -s $work/display ]]; then
        echo "Xvfb did not start:" >&2
        cat "$work/xvfb.log" >&2
        return 1
    fi
    export DISPLAY=:$(tr -d '\n' <"$work/display")
}

# desktop_runtime_dir: XDG_RUNTIME_DIR under $work, the user's alone (mode 0700).
desktop_runtime_dir() {
    export XDG_RUNTIME_DIR=$work/run
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    chown "$uid:$gid" "$XDG_RUNTIME_DIR"
}

# desktop_session_bus: a session bus of the user's in XDG_RUNTIME_DIR, its daemon in bus_pid.
# Returns 1 when it does not come up.
desktop_session_bus() {
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    "${as_user[@]}" dbus-daemon --session --nofork --nopidfile \
        --address="$DBUS_SESSION_BUS_ADDRESS" >"$work/bus.log" 2>&1 &
    bus_pid=$!
    desktop_socket_up "$XDG_RUNTIME_DIR/bus" "$bus_pid" "$work/bus.log" "the session bus"
}

# desktop_socket_up SOCKET PID LOG WHAT: waits up to 10 s until the daemon PID listens on
# SOCKET; says so with its LOG and returns 1 when it does not.
desktop_socket_up() {
    local _
    for _ in $(seq 100); do
        [[ -S $1 ]] && return 0
        kill -0 "$2" 2>/dev/null || break
        sleep 0.1
    done
    echo "$4 did not start:" >&2
    cat "$3" >&2
    return 1
}

# desktop_gnome_mends: what GNOME Shell needs inside the sandbox's root, in it alone. An empty
# seats folder makes the shell take logind for running; and it wants a system bus: a private
# one with no services, its daemon in system_bus_pid (stop it afterwards). On Wayland it asks
# which systemd unit it runs in before it lets X clients in, and takes a missing
# /sys/fs/cgroup for an error where a folder with no cgroups in it says "none".
desktop_gnome_mends() {
    rmdir /run/systemd/seats 2>/dev/null
    mkdir -p /sys/fs/cgroup 2>/dev/null
    mkdir -p /run/dbus
    dbus-daemon --config-file="$desktops/system-bus.conf" --nofork --nopidfile \
        >"$work/system-bus.log" 2>&1 &
    system_bus_pid=$!
    # Listening before the shell starts: without it the shell does not come up.
    desktop_socket_up /run/dbus/system_bus_socket "$system_bus_pid" "$work/system-bus.log" \
        "the system bus" || exit 1
}

# plasma_plain_wallpaper: a command (run as the user once plasmashell is up) that gives every
# desktop a plain grey wallpaper: Plasma 6.7's default one has the agent's icon's blue just
# under the floating panel, where the tests look for the icon in their screenshots.
plasma_plain_wallpaper="dbus-send --session --print-reply --dest=org.kde.plasmashell \
/PlasmaShell org.kde.PlasmaShell.evaluateScript string:'desktops().forEach(function (d) {
d.wallpaperPlugin = \"org.kde.color\"; d.currentConfigGroup = [\"Wallpaper\",
\"org.kde.color\", \"General\"]; d.writeConfig(\"Color\", \"#707070\"); })' >/dev/null"

# desktop_panel_control FILE NAME START_SCRIPT READY [SECONDS] [AFTER]: writes FILE, the
# panel's control script taking start, stop or restart (run as the user). start runs
# START_SCRIPT in the background, its output to $work/NAME.log, and waits up to SECONDS
# (default 10) until the shell condition READY holds; it may use has_watcher (the tray
# watcher is on the session bus), has_name NAME, $pid (the panel's process) and
# started_log (what this start wrote to the log, not what an earlier one did). AFTER, if
# given, runs once the panel is ready. A panel that crashes (dies by a signal) at its start
# before its tray watcher is on the bus, and so before it has met any item, is the
# desktop's own fault, not the command's: its log is shown and it is started once more.
desktop_panel_control() {
    local file=$1 name=$2 start=$3 ready=$4 seconds=${5:-10} after=${6:-:}
    {
        echo '#!/usr/bin/env bash'
        echo "# start | stop | restart the panel ($name); start waits until it is ready."
        printf 'name=%q\nstart_script=%q\nlog=%q\npidfile=%q\nseconds=%q\n' "$name" "$start" \
            "$work/$name.log" "$work/$name.pid" "$seconds"
        printf 'ready() { %s; }\n' "$ready"
        printf 'after() { %s; }\n' "$after"
        cat <<'EOF'
has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}
has_watcher() { has_name org.kde.StatusNotifierWatcher; }
started_log() { tail -c "+$((log_from + 1))" "$log" 2>/dev/null; }
do_stop() {
    [[ -s $pidfile ]] || return 0
    pid=$(cat "$pidfile")
    kill "$pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    rm -f "$pidfile"
}
# start_once: one start; crashed says how it died when it crashed before meeting an item.
start_once() {
    crashed=
    log_from=$(stat -c %s "$log" 2>/dev/null || echo 0)
    local began=$EPOCHREALTIME watcher=
    "$start_script" >>"$log" 2>&1 &
    pid=$!
    echo "$pid" >"$pidfile"
    for _ in $(seq $((seconds * 10))); do
        if ready; then
            after
            return 0
        fi
        [[ -z $watcher ]] && has_watcher && watcher=1
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid"
            local status=$?
            if ((status > 128)) && [[ -z $watcher ]]; then
                local tenths=$(((${EPOCHREALTIME/./} - ${began/./}) / 100000))
                crashed="signal $((status - 128)) after $((tenths / 10)).$((tenths % 10)) s"
            fi
            return 1
        fi
        sleep 0.1
    done
    return 1
}
do_start() {
    start_once && return 0
    if [[ -n $crashed ]]; then
        echo "the panel ($name) crashed at its start ($crashed), before its tray" \
            "watcher was up; its log, then a second start:" >&2
        started_log | tail -n 30 >&2
        start_once && return 0
    fi
    echo "the panel ($name) did not come up:" >&2
    tail -n 30 "$log" >&2
    return 1
}
case ${1:-} in
start) do_start ;;
stop) do_stop ;;
restart) do_stop; do_start ;;
*) echo "usage: $0 start|stop|restart" >&2; exit 2 ;;
esac
EOF
    } >"$file"
    chmod 755 "$file"
}

# desktop_run COMMAND...: runs the command as the user and returns its status. In the
# background, so that a TERM from a test driver's timeout still tears down.
desktop_run() {
    "${as_user[@]}" "$@" &
    command_pid=$!
    wait "$command_pid"
    local status=$?
    command_pid=
    return $status
}
