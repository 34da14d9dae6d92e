#!/usr/bin/env bash
# A demo of the three programs at work on this machine, against the
# stand-ins of the outside product in outside/. Installs what it needs, builds the plain
# configuration in build/ when needed, then runs each demo section:
#   - Haulquill uploads a file to the stand-in backup server and downloads it back;
#   - in the test suite's sandbox (a throwaway root where /Applications, /Users, /tmp,
#     /usr/bin/open and port 9560 are the demo's own): Plinthwise's post-install run, the
#     verb run of CorrimontMenulet (sidebar and toolbar), and the tray agent talking to the
#     stand-in local service, on the desktop when DISPLAY names a local one, else on a
#     throwaway X display with a tray host, with screenshots; then on a throwaway Wayland
#     desktop (sway, waybar's tray), with a screenshot of its balloon.
#
#   bash scripts/demo.sh
#
# DEMO_DIR (default /tmp/corrimont-demo) receives everything the demo keeps; BUILD_DIR
# (default build/) is where it builds. The sandboxed part calls this script again with
# --in-sandbox, and its agent part with --on-display; those are not for direct use.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${BUILD_DIR:-$root/build}")
demo=$(realpath -m "${DEMO_DIR:-/tmp/corrimont-demo}")
export BUILD_DIR=$build DEMO_DIR=$demo

say() { printf '\n== %s\n' "$*"; }
note() { printf '    %s\n' "$*"; }
indent() { sed 's/^/    /'; }

# show_file TITLE FILE: a file's text, indented, under a title.
show_file() {
    printf '  %s:\n' "$1"
    if [ -e "$2" ]; then indent <"$2"; else note "(none)"; fi
}

# Shows a program's output lines with their carriage returns made visible as \r, and long
# runs of progress lines shortened to their first and last few.
show_lines() {
    sed 's/\r$/\\r/' | awk '
        /^progress:/ { p[++n] = $0; next }
        { flush(); print "    " $0 }
        END { flush() }
        function flush(  i) {
            for (i = 1; i <= n; i++)
                if (i <= 3 || i > n - 2) print "    " p[i];
                else if (i == 4) print "    ... (" n - 5 " more progress lines)";
            n = 0
        }'
}

# check WHAT COMMAND...: says whether COMMAND holds; a miss counts as a fault of the demo.
faults=0
check() {
    local what=$1
    shift
    if "$@" >/dev/null 2>&1; then
        printf '    ok: %s\n' "$what"
    else
        printf '    NOT SEEN: %s\n' "$what"
        faults=$((faults + 1))
    fi
}

# run_shown COMMAND...: runs it, shows its output indented and its exit status.
run_shown() {
    local rc=0 output
    output=$("$@" </dev/null 2>&1) || rc=$?
    [ -z "$output" ] || printf '%s\n' "$output" | indent
    note "exit status $rc"
}

# wait_until SECONDS COMMAND...: polls COMMAND every 0.2 s; false when time ran out.
wait_until() {
    local tries=$(($1 * 5))
    shift
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# ======================================================================================
# On the machine itself
# ======================================================================================

section_setup() {
    say "set-up: Debian packages (scripts/setup.sh)"
    bash "$root/scripts/setup.sh"
}

# build_targets TARGET...: the plain configuration (preset "default"), only what the demo runs.
build_targets() {
    say "build: $* in $build"
    [ -f "$build/build.ninja" ] || cmake --preset default -B "$build" >/dev/null
    cmake --build "$build" --target "$@" -j "$(nproc)" >/dev/null
}

# Only the folders this demo makes are cleared, so that a DEMO_DIR pointing at a folder of
# other things loses nothing else.
prepare_output() {
    mkdir -p "$demo"
    rm -rf "$demo"/{transfer,postinstall,verbs,agent}
    mkdir -p "$demo"/{transfer,postinstall,verbs,agent}
}

# --------------------------------------------------------------------------------------
# The stand-in backup server on a free loopback port; stopped when the demo ends.
backup_server_pid=
start_backup_server() {
    local out=$demo/transfer
    say "backup server (outside/backup_server.py)"
    python3 "$root/outside/backup_server.py" --storage "$out/server-storage" \
        --log "$out/server.log" >"$out/server.port" 2>"$out/server.err" &
    backup_server_pid=$!
    until [ -s "$out/server.port" ]; do
        kill -0 "$backup_server_pid" 2>/dev/null || { cat "$out/server.err"; return 1; }
        sleep 0.1
    done
    backup_server_url=http://127.0.0.1:$(head -1 "$out/server.port")/form
    note "listening at $backup_server_url"
}
stop_backup_server() {
    [ -z "$backup_server_pid" ] || kill "$backup_server_pid" 2>/dev/null || true
    backup_server_pid=
}

# Haulquill uploads a generated file with its metadata and checksum, then downloads it
# back; the bytes must match.
section_transfer() {
    local out=$demo/transfer haulquill=$build/transfer/Haulquill
    local original="$out/holiday photos.bin" restored=$out/restored.bin
    head -c $((3 << 20)) /dev/urandom >"$original"
    local size
    size=$(stat -c %s "$original")

    say "Haulquill upload of \"$original\" ($size bytes)"
    "$haulquill" K-1 PID-2 demo "\"$original\"" '"/Users/demo/Holiday Photos"' "demo pc" \
        "$(stat -c %Y "$original")" "$size" 0 "$backup_server_url" upload | show_lines

    say "Haulquill download back to $restored"
    "$haulquill" K-1 PID-2 demo "holiday photos.bin" "/Users/demo/Holiday Photos" "demo pc" \
        0 "$size" 0 "$backup_server_url" getfile "$restored" | show_lines

    say "check"
    local sent received
    sent=$(awk -F'\t' '$1 == "field" && $2 == "qsn_crc" { v = $3 } END { print v }' "$out/server.log")
    received=$(awk -F'\t' '$1 == "file" && $2 == "qsn_file" { v = $6 } END { print v }' "$out/server.log")
    note "qsn_crc sent by Haulquill: $sent; the server's CRC-32 of the bytes it got: $received"
    [ "$sent" = "$received" ] || { note "MISMATCH of the checksums"; return 1; }
    if cmp -s "$original" "$restored"; then
        note "the downloaded bytes match the uploaded file ($size bytes)"
    else
        note "MISMATCH: $restored differs from $original"
        return 1
    fi
}

# --------------------------------------------------------------------------------------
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
    say "into the sandbox (build/tests/support/sandbox-run): the product's fixed paths are the demo's own"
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

summary() {
    say "where everything is: $demo"
    cat <<EOT
    transfer/     the uploaded file, server-storage/ (what the server stored), restored.bin
                  (downloaded back), server.log (each form field by field), server.err
    postinstall/  calls.log (java, launchctl, open as the tool called them), what it left:
                  swt.jar, AddtoSkelvanePlus.workflow/, WexmoorEngine.plist,
                  CorrimontMenulet.desktop (login item), settings.txt (modes and marker)
    verbs/        bookmarks and com.apple.finder.plist before, after addplaces and after
                  removeplaces (.plist as written, .txt as plistlib reads it), icon.txt,
                  killall.log, run.log (the verb runs' messages)
    agent/        service.log (what the local service received), agent.log (the agent's
                  log lines), open.log (console starts, with the markers present then),
                  markers.txt, xdg-open.log (folders opened), splash.txt$(
        [ -e "$demo/agent/menu.png" ] && printf '\n%s' \
            "                  screenshots: balloon.png, update-offer.png, menu.png")$(
        [ -e "$demo/agent/balloon-wayland.png" ] && printf '\n%s' \
            "                  balloon-wayland.png (the update offer on the sway desktop)")
    programs:     $build/transfer/Haulquill, $build/Plinthwise/Plinthwise,
                  $build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet
EOT
}

host_main() {
    local begun=$SECONDS
    if ((EUID != 0)); then
        echo "The demo needs root: it installs packages and runs the programs in a sandbox" \
            "made with mount and network namespaces." >&2
        return 1
    fi
    prepare_output
    trap stop_backup_server EXIT
    section_setup
    build_targets CorrimontMenulet Haulquill Plinthwise osascript sandbox-run
    local status=0 demo_begun=$SECONDS
    start_backup_server
    section_transfer || status=$?
    stop_backup_server
    section_sandbox || status=$?
    summary
    note "set-up and build took $((demo_begun - begun)) s, the demo itself $((SECONDS - demo_begun)) s"
    if ((status != 0)); then
        say "the demo found a fault (status $status); see above"
    fi
    return "$status"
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

# --------------------------------------------------------------------------------------
section_postinstall() {
    local out=$demo/postinstall
    say "Plinthwise, the post-install tool (about 8 s: its administrator script waits 1 s and 7 s)"
    : >"$open_log"
    : >/var/log/demo/calls.log
    note "settings folder before: $(stat -c %A "$settings")"
    run_shown "$build/Plinthwise/Plinthwise"
    cat "$open_log" >>/var/log/demo/calls.log
    show_file "programs it called" /var/log/demo/calls.log
    cp /var/log/demo/calls.log "$out/"

    printf '  what it left:\n'
    (cd "$resources/Java/lib" && ls -l | indent)
    note "swt.jar: $(cat "$resources/Java/lib/swt.jar")"
    (cd /Library && find Services LaunchDaemons -print | indent)
    show_file "login item ($home/.config/autostart/CorrimontMenulet.desktop)" \
        "$home/.config/autostart/CorrimontMenulet.desktop"
    printf '  settings folder, opened to every user, with the marker osxinstall.pid:\n'
    (cd "$settings" && ls -la | tee "$out/settings.txt" | indent)
    cp "$resources/Java/lib/swt.jar" "$home/.config/autostart/CorrimontMenulet.desktop" \
        /Library/LaunchDaemons/WexmoorEngine.plist "$out/" 2>/dev/null || true
    cp -r /Library/Services/AddtoSkelvanePlus.workflow "$out/" 2>/dev/null || true

    say "check"
    check "the 64-bit SWT library kept as swt.jar, the other gone" \
        eval 'grep -q 64-bit "$resources/Java/lib/swt.jar" && ! ls "$resources"/Java/lib/swt_*'
    check "the Services workflow installed" \
        test -f /Library/Services/AddtoSkelvanePlus.workflow/Contents/document.wflow
    check "the engine's daemon plist installed and loaded" \
        grep -q 'launchctl load /Library/LaunchDaemons/WexmoorEngine.plist' /var/log/demo/calls.log
    check "the agent started" grep -q "open -a $agent_app" /var/log/demo/calls.log
    check "the agent made a login item" grep -q "Exec=\"$agent_bin\"" \
        "$home/.config/autostart/CorrimontMenulet.desktop"
    check "the settings folder open to every user" test "$(stat -c %a "$settings")" = 777
    check "the marker osxinstall.pid left, empty" eval '[ -f "$settings/osxinstall.pid" ] && [ ! -s "$settings/osxinstall.pid" ]'
}

# --------------------------------------------------------------------------------------
bookmarks=$home/.config/gtk-3.0/bookmarks
finder_prefs=$home/Library/Preferences/com.apple.finder.plist

# The file manager's preferences as it keeps them on this system version: a binary
# property list whose toolbar is in the current layout.
write_finder_prefs() {
    mkdir -p "$(dirname "$finder_prefs")"
    python3 - "$finder_prefs" <<'EOF'
import plistlib, sys
prefs = {
    "ShowPathbar": True,
    "NSToolbar Configuration Browser": {
        "TB Display Mode": 2,
        "TB Is Shown": 1,
        "TB Item Identifiers": ["com.apple.finder.BACK", "com.apple.finder.SWCH",
                                "NSToolbarSpaceItem", "com.apple.finder.ACTN",
                                "NSToolbarFlexibleSpaceItem", "com.apple.finder.SRCH"],
    },
}
with open(sys.argv[1], "wb") as f:
    plistlib.dump(prefs, f, fmt=plistlib.FMT_BINARY)
EOF
}

# snapshot_verbs NAME: the bookmarks file and the preferences, kept and shown.
snapshot_verbs() {
    local out=$demo/verbs
    cp "$bookmarks" "$out/bookmarks.$1"
    cp "$finder_prefs" "$out/com.apple.finder.$1.plist"
    python3 - "$finder_prefs" >"$out/com.apple.finder.$1.txt" <<'EOF'
import plistlib, pprint, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
form = "binary" if data.startswith(b"bplist00") else "XML"
print("(%s property list, %d bytes)" % (form, len(data)))
pprint.pprint(plistlib.loads(data), width=96, sort_dicts=False)
EOF
    show_file "bookmarks ($bookmarks)" "$bookmarks"
    show_file "toolbar preferences ($finder_prefs, read with plistlib)" \
        "$out/com.apple.finder.$1.txt"
}

section_verbs() {
    local out=$demo/verbs
    say "CorrimontMenulet verb run: sidebar favourite, folder icon, toolbar item"
    mkdir -p "$(dirname "$bookmarks")" /System/Library/CoreServices
    printf 'file://%s/Documents Documents\nfile://%s/Downloads\n' "$home" "$home" >"$bookmarks"
    write_finder_prefs
    python3 -c 'import plistlib, sys
sys.stdout.buffer.write(plistlib.dumps({"ProductName": "Mac OS X",
    "ProductVersion": "10.6.8", "ProductBuildVersion": "10K549"}))' \
        >/System/Library/CoreServices/SystemVersion.plist
    : >/var/log/demo/killall.log
    note "system version 10.6.8 (the toolbar's current layout); no display: a verb run shows nothing"
    say "before"
    snapshot_verbs before

    local verb
    for verb in addplaces removeplaces; do
        say "CorrimontMenulet $verb $nookdir"
        run_shown env -u DISPLAY -u WAYLAND_DISPLAY "$agent_bin" "$verb" "$nookdir" |
            tee -a "$out/run.log"
        snapshot_verbs "after-$verb"
        {
            echo "after $verb:"
            ls -ab "$nookdir" "$(dirname "$nookdir")"
        } >>"$out/icon.txt"
        printf '  the folder and its icon files:\n'
        note "$nookdir: $(ls -Ab "$nookdir" | tr '\n' ' ')"
        note "$(dirname "$nookdir"): $(ls -Ab "$(dirname "$nookdir")" | tr '\n' ' ')"
    done
    cp /var/log/demo/killall.log "$out/"
    show_file "file manager restarts asked for" /var/log/demo/killall.log

    say "check"
    check "addplaces added the favourite" \
        grep -qx "file://$nookdir" "$out/bookmarks.after-addplaces"
    check "addplaces added the toolbar item" \
        grep -q "file://localhost$nookdir" "$out/com.apple.finder.after-addplaces.txt"
    check "addplaces gave the folder its icon" grep -q 'Icon\\r' "$out/icon.txt"
    check "removeplaces left the bookmarks as they were" \
        cmp "$out/bookmarks.before" "$out/bookmarks.after-removeplaces"
    check "removeplaces took the toolbar item out" \
        eval '! grep -q "com.apple.finder.loc" "$out/com.apple.finder.after-removeplaces.txt"'
    check "removeplaces took the folder icon away" eval '! ls -A "$nookdir" | grep -q Icon'
}

# --------------------------------------------------------------------------------------
section_agent() {
    local out=$demo/agent
    say "tray agent with the local service (outside/local_service.py on 127.0.0.1:9560)"
    # The service's lines on the event stream: a message, then an update offer and the
    # synced-folder offer once the first balloon has closed by itself (after 5 s).
    cat >/var/log/demo/events <<'EOF'
#sleep 2
display_message Backup finished: 1,204 files (3.2 GB) are safe
#sleep 7
[SERVICE]updateAvailable
#sleep 1
qsn_cloud:1
EOF
    : >"$open_log"
    touch "$settings/nookdir.path" # the product says the synced folder is set up
    cp "$settings/splash" /var/log/demo/splash.before

    local status=0
    if [ -n "${DISPLAY:-}" ]; then
        # 3: no tray took the icon, so its menu could not be worked.
        bash "$root/scripts/demo.sh" --on-display || status=$?
    else
        note "no desktop: a throwaway X display (Xvfb) with a tray host (trayer)"
        DEMO_SCREENSHOTS=1 "$root/tests/support/with-tray-display.sh" --size 800x450 -- \
            bash "$root/scripts/demo.sh" --on-display 2>/var/log/demo/display.err ||
            status=$?
        ((status == 0)) || cat /var/log/demo/display.err
    fi

    say "what the agent did"
    show_file "service log (event stream, console commands, update answers)" "$out/service.log"
    cp "$open_log" "$out/open.log"
    show_file "console starts (the stand-in /usr/bin/open)" "$out/open.log"
    (cd /tmp && ls -l --time-style=+%T ./*.pid 2>/dev/null) >"$out/markers.txt" || true
    show_file "marker files in /tmp" "$out/markers.txt"
    cp /var/log/demo/xdg-open.log "$out/" 2>/dev/null || : >"$out/xdg-open.log"
    show_file "folders opened (the stand-in xdg-open)" "$out/xdg-open.log"
    printf 'before: %s\nafter:  %s\n' "$(cat /var/log/demo/splash.before)" \
        "$(cat "$settings/splash")" >"$out/splash.txt"
    show_file "the splash file (next due time, written before the splash is asked for)" \
        "$out/splash.txt"
    show_file "the agent's log lines" "$out/agent.log"

    say "check"
    check "the event stream was opened" grep -q '^stream open' "$out/service.log"
    if ((status == 3)); then
        note "no X system tray on this desktop: its menu and balloons could not be worked;"
        note "run the demo without DISPLAY to see them on a display of its own"
        return 0
    fi
    check "the update offer was answered, and the console started" \
        eval 'grep -q "^tray \[TRAY\]" "$out/service.log" && grep -q "markers in /tmp: none" "$out/open.log"'
    local line marker
    for line in gotobackup:obackup gotosettings:osettings gotoshow_splash:oshowsplash; do
        marker=${line#*:}.pid
        check "${line%%:*} reached the service; $marker was there when the console started" \
            eval "grep -q '^command ${line%%:*}\$' \"\$out/service.log\" && grep -q ' $marker' \"\$out/open.log\""
    done
    check "the synced folder was opened" grep -qx "xdg-open file://$nookdir" "$out/xdg-open.log"
    check "the splash file holds the next due time" \
        eval '! cmp -s /var/log/demo/splash.before "$settings/splash"'
    if [ -z "${DISPLAY:-}" ]; then
        for line in balloon update-offer menu; do
            check "screenshot $line.png" test -s "$out/$line.png"
        done
    fi
    ((status == 0)) || faults=$((faults + 1))
}

# The agent on a throwaway Wayland desktop: sway headless with XWayland, waybar's tray at
# the bottom edge as the StatusNotifierItem host. The demo plays the panel's part over D-Bus
# (a click on the item), the service offers an update, and screenshots show where the
# balloons landed (tests/balloon/balloon_sway_test.py does both and checks the place): a
# message before the click, with no arrow since nothing tells where the icon is, and the
# offer after it, its arrow at the click.
section_wayland() {
    local out=$demo/agent shots=/var/log/demo/wayland status=0
    say "tray agent on a Wayland desktop (sway headless, waybar's tray on the bottom edge)"
    mkdir -p "$shots" && chmod 777 "$shots" # the desktop's user writes the screenshot
    # The desktop's user is made with useradd, which the sandbox's PATH may leave out.
    PATH=$PATH:/usr/sbin:/sbin "$root/tests/support/with-sway-desktop.sh" --edge bottom \
        --own /Applications -- \
        python3 "$root/tests/balloon/balloon_sway_test.py" --agent "$agent_bin" \
        --service "$root/outside/local_service.py" --edge bottom --shots "$shots" \
        >/var/log/demo/wayland.out 2>&1 || status=$?
    indent </var/log/demo/wayland.out
    if ((status == 77)); then
        note "a piece of the Wayland desktop is missing (sway, waybar, XWayland): skipped"
        return 0
    fi
    cp "$shots/balloon-sway-bottom.png" "$out/balloon-wayland.png" 2>/dev/null
    cp "$shots/balloon-sway-bottom-first.png" "$out/balloon-wayland-first.png" 2>/dev/null
    check "a balloon before any click had no arrow; the update offer after it pointed at the icon" \
        test "$status" = 0
    check "screenshot balloon-wayland-first.png" test -s "$out/balloon-wayland-first.png"
    check "screenshot balloon-wayland.png" test -s "$out/balloon-wayland.png"
}

# A step that fails does not end the run: the checks say what was not seen.
sandbox_main() {
    set +e
    prepare_machine
    section_postinstall
    section_verbs
    section_agent
    section_wayland
    ((faults == 0)) || say "$faults of the checks above failed"
    return $((faults > 0))
}

# ======================================================================================
# On the display, inside the sandbox: the agent runs, and the demo uses it as a person
# would, with the pointer and the keyboard (xdotool).
# ======================================================================================

# Visible windows of the agent, one "ID X Y WIDTH HEIGHT" line each.
agent_windows() {
    local w
    for w in $(xdotool search --onlyvisible --class CorrimontMenulet 2>/dev/null); do
        (
            eval "$(xdotool getwindowgeometry --shell "$w")"
            echo "$WINDOW $X $Y $WIDTH $HEIGHT"
        ) 2>/dev/null || true
    done
}
# The tray icon is the agent's small square window; any other is a balloon or the menu.
icon_window() { agent_windows | awk '$4 <= 64 && $5 <= 64 { print; exit }'; }
popup_window() { agent_windows | awk '$4 > 64 || $5 > 64 { print; exit }'; }
no_popup() { [ -z "$(popup_window)" ]; }
has_icon() { [ -n "$(icon_window)" ]; }
has_popup() { [ -n "$(popup_window)" ]; }
logged() { grep -q "$1" "$demo/agent/service.log" 2>/dev/null; }

screenshot() {
    [ -n "${DEMO_SCREENSHOTS:-}" ] || return 0
    sleep 0.4 # let the window finish drawing
    import -window root "$demo/agent/$1"
    note "screenshot $demo/agent/$1"
}

# click_center "ID X Y W H": a left click in the middle of that window.
click_center() {
    local _id x y w h
    read -r _id x y w h <<<"$1"
    [ -n "$h" ] && xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# choose N TITLE: opens the menu from the tray icon, moves down to its Nth item, and
# takes it. Keys go to the menu only once it is seen open.
choose() {
    local n=$1 title=$2
    click_center "$(icon_window)" || { note "the tray icon is gone"; return 1; }
    if ! wait_until 5 has_popup; then
        note "the menu did not open"
        return 1
    fi
    sleep 0.3
    xdotool key --delay 60 $(printf 'Down %.0s' $(seq "$n"))
    [ -z "${3:-}" ] || screenshot "$3"
    note "menu: \"$title\""
    xdotool key Return
    wait_until 5 no_popup || true
}

agent_pid=
compositor_pid=
service_pid=
stop_all() {
    local pid
    for pid in $agent_pid $compositor_pid $service_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    agent_pid= compositor_pid= service_pid=
}

# Answers 0 ("not handled") to every console command: the agent then starts the console.
start_service() {
    python3 "$root/outside/local_service.py" --reply 0 --events /var/log/demo/events \
        --log "$demo/agent/service.log" >/var/log/demo/service.out 2>&1 &
    service_pid=$!
    if ! wait_until 10 grep -q '^listening on' /var/log/demo/service.out; then
        cat /var/log/demo/service.out
        return 1
    fi
    note "local service: $(head -1 /var/log/demo/service.out); it answers every console" \
        "command with gotoresult:0"
}

display_main() {
    set +e
    local out=$demo/agent
    trap stop_all EXIT
    # On the demo's own display a compositing manager draws the balloon's clear parts as
    # clear, as a desktop does; without one they come out black.
    if [ -n "${DEMO_SCREENSHOTS:-}" ] && command -v xcompmgr >/dev/null; then
        xcompmgr 2>/dev/null &
        compositor_pid=$!
    fi
    "$agent_bin" 2>"$out/agent.log" &
    agent_pid=$!
    local started=$SECONDS
    note "agent started: $agent_bin (DISPLAY=$DISPLAY)"

    # The service starts once the icon is in the tray, so that its lines come after; the
    # agent, refused until then, keeps trying and gets through within a few seconds.
    if ! wait_until 20 has_icon; then
        note "no X system tray on this desktop took the agent's icon; its balloons still show"
        start_service
        note "watching for 20 s"
        sleep 20
        return 3
    fi
    note "tray icon at $(icon_window | awk '{ print $2 "," $3 " (" $4 "x" $5 ")" }')"
    start_service || return 1
    wait_until 10 logged '^stream open' && note "the agent opened its event stream"

    # The service's message arrives 2 s after the event stream opened.
    if wait_until 10 has_popup; then
        note "balloon: the service's message"
        screenshot balloon.png
        wait_until 10 no_popup && note "it closed by itself after 5 s"
    else
        note "no balloon came for the service's message"
    fi

    # The update offer stays until it is clicked; a click answers it and starts the console.
    if wait_until 10 has_popup; then
        note "balloon: the update offer"
        screenshot update-offer.png
        click_center "$(popup_window)"
        wait_until 5 logged 'tray \[TRAY\]' && note "clicked: the agent answered the service"
        wait_until 5 no_popup || true
    else
        note "no balloon came for the update offer"
    fi
    sleep 1 # the synced-folder offer follows the update offer

    # Menu items, top down: Open Skelvane (the synced folder is offered), Open Skelvane
    # Dede, Back Up Now, Restore Files..., Settings..., Online Help, Live Support, About
    # Skelvane Dede, Quit.
    choose 3 "Back Up Now" menu.png || true
    wait_until 5 logged 'command gotobackup' || note "no command reached the service"
    choose 5 "Settings..." || true
    wait_until 5 logged 'command gotosettings' || note "no command reached the service"
    choose 1 "Open Skelvane" || true
    wait_until 5 test -s /var/log/demo/xdg-open.log || note "the folder was not opened"

    # The 30-second timer finds the daily splash overdue.
    note "waiting for the agent's 30-second timer (the daily splash is overdue)"
    wait_until $((40 - (SECONDS - started))) logged 'command gotoshow_splash' &&
        note "timer: the splash was asked for"

    choose 9 "Quit Skelvane Dede Tray" || true
    if wait_until 5 eval '! kill -0 "$agent_pid" 2>/dev/null'; then
        wait "$agent_pid" 2>/dev/null || true
        note "the agent has quit"
        agent_pid=
    fi
}

case ${1:-} in
--in-sandbox) sandbox_main ;;
--on-display) display_main ;;
*) host_main ;;
esac
