# shellcheck shell=bash
# The sandbox: what of the host it shows (the output folder, and a local desktop), and the
# machine the demo makes inside it, with the product installed. Sourced by scripts/demo.sh.

# A desktop the sandboxed agent can reach: a local X server's socket (the sandbox has its
# own network, so a display over TCP, as with ssh forwarding, is out of reach).
local_display() {
    [[ ${DISPLAY:-} =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]] &&
        [ -S "/tmp/.X11-unix/X${BASH_REMATCH[2]}" ]
}

# The host folders the sandbox must show: the output folder, and for a desktop its X
# socket, its authority file and its session bus. Folders holding the paths the sandbox
# makes its own (its /tmp above all) are never bound: the demo's files would land there.
bindable() {
    case $1 in
    / | /tmp | /var/tmp | /Applications* | /Users* | /Library* | /System* | /usr* | /bin* | /var/log*)
        return 1 ;;
    esac
}
# The sandbox shows the machine's root file system, but not its /tmp nor other mounts.
hidden_in_sandbox() {
    [[ $1/ == /tmp/* ]] || [ "$(stat -c %d "$1")" != "$(stat -c %d /)" ]
}
sandbox_binds() {
    binds=(--bind "$demo")
    local dir
    for dir in "$root" "$build"; do
        ! hidden_in_sandbox "$dir" || binds+=(--bind "$dir")
    done
    local_display || return 0
    binds+=(--bind /tmp/.X11-unix)
    if [ -n "${XAUTHORITY:-}" ] && [ -e "$XAUTHORITY" ]; then
        dir=$(dirname "$(realpath "$XAUTHORITY")")
        if bindable "$dir"; then binds+=(--bind "$dir"); else
            note "the X authority file in $dir stays outside the sandbox"; fi
    fi
    local bus=${DBUS_SESSION_BUS_ADDRESS:-}
    if [[ $bus =~ unix:path=([^,;]+) ]] && [ -S "${BASH_REMATCH[1]}" ] &&
        bindable "$(dirname "${BASH_REMATCH[1]}")"; then
        binds+=(--bind "$(dirname "${BASH_REMATCH[1]}")")
    elif [ -n "$bus" ]; then
        note "the session bus ($bus) is out of the sandbox's reach; the tray icon uses the X tray"
    fi
}

section_sandbox() {
    say "into the sandbox (tests/support/sandbox-run): the product's fixed paths are the demo's own"
    local binds status=0
    sandbox_binds
    if local_display; then
        note "desktop: DISPLAY=$DISPLAY (the agent shows there)"
    else
        [ -z "${DISPLAY:-}" ] || note "DISPLAY=$DISPLAY is not a local X server; using a display of its own"
        unset DISPLAY
    fi
    "$build/tests/support/sandbox-run" "${binds[@]}" -- \
        bash "$root/scripts/demo.sh" --in-sandbox || status=$?
    if ((status != 0)); then
        note "the sandboxed part ended with status $status"
        return "$status"
    fi
}

# ======================================================================================
# Inside the sandbox: everything below writes to the sandbox's own root, and keeps what
# is worth keeping under $demo, the one host folder bound in.
# ======================================================================================

bundle=/Applications/SkelvanePlus.app
resources=$bundle/Contents/Resources
settings=$resources/settings
agent_app=$resources/CorrimontMenulet.app
agent_bin=$agent_app/Contents/MacOS/CorrimontMenulet
home=/Users/demo
nookdir=/Users/Shared/Skelvane
open_log=/var/log/demo/open.log

# stand_in PATH BODY: a shell program at PATH.
stand_in() {
    mkdir -p "$(dirname "$1")"
    printf '#!/bin/sh\n%s\n' "$2" >"$1"
    chmod 755 "$1"
}

# A machine with the product installed: its bundle with the agent inside, a user, and
# stand-ins for the programs the three programs reach.
prepare_machine() {
    say "sandbox: a machine with the product installed (stand-ins)"
    export HOME=$home PATH=/usr/local/bin:/usr/bin:/bin
    unset XDG_CONFIG_HOME TMPDIR
    export XDG_RUNTIME_DIR=/tmp/runtime-demo
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    mkdir -p "$home" "$nookdir" /var/log/demo /Library/LaunchDaemons
    echo "budget.ods" >"$nookdir/budget.ods"

    # The bundle: SWT libraries for both runtimes, the Services workflow, the engine's daemon
    # description, the settings folder, and the agent as the build made it.
    mkdir -p "$resources/Java/lib" "$settings"
    echo "SWT library for 32-bit Java (stand-in)" >"$resources/Java/lib/swt_32.jar"
    echo "SWT library for 64-bit Java (stand-in)" >"$resources/Java/lib/swt_64.jar"
    mkdir -p "$resources/AddtoSkelvanePlus.workflow/Contents"
    echo "<plist><dict><key>NSServices</key><array/></dict></plist>" \
        >"$resources/AddtoSkelvanePlus.workflow/Contents/Info.plist"
    echo "<workflow>add the selected files to the backup</workflow>" \
        >"$resources/AddtoSkelvanePlus.workflow/Contents/document.wflow"
    python3 -c 'import plistlib, sys
sys.stdout.buffer.write(plistlib.dumps({"Label": "WexmoorEngine", "RunAtLoad": True,
    "ProgramArguments": ["/Applications/SkelvanePlus.app/Contents/MacOS/WexmoorEngine"]}))' \
        >"$resources/WexmoorEngine.plist"
    chmod 700 "$settings"
    echo "12/01/2026 09:00AM" >"$settings/splash" # the daily splash is overdue
    cp -r "$build/CorrimontMenulet.app" "$agent_app"

    # Programs of the outside world, each recording how it was called.
    stand_in /usr/bin/java "echo \"java \$*\" >> /var/log/demo/calls.log
echo 'openjdk version \"17.0.15\"' >&2
echo 'OpenJDK 64-Bit Server VM (build 17.0.15+6, mixed mode, sharing)' >&2"
    stand_in /usr/bin/launchctl "echo \"launchctl \$*\" >> /var/log/demo/calls.log
[ \"\$1\" != remove ]  # the engine's job is not loaded yet"
    # The console start: the call, and the markers in /tmp at that moment.
    stand_in /usr/bin/open "markers=\$(cd /tmp && ls *.pid 2>/dev/null | tr '\n' ' ')
echo \"open \$*   [markers in /tmp: \${markers:-none}]\" >> $open_log"
    stand_in /usr/bin/killall "echo \"killall \$*\" >> /var/log/demo/killall.log"
    stand_in /usr/bin/xdg-open "echo \"xdg-open \$*\" >> /var/log/demo/xdg-open.log"
    cp "$build/platform/script/osascript" /usr/bin/osascript
    note "bundle $bundle, user $home, synced folder $nookdir"
    note "stand-ins: /usr/bin/{java,launchctl,open,killall,xdg-open} record their calls;"
    note "/usr/bin/osascript is the project's script runner"
}
