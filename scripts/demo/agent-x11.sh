# shellcheck shell=bash
# Scene, in the sandbox: the tray agent with the local service stand-in on an X display
# (the desktop's, or a throwaway one with a tray host), worked with the pointer and the
# keyboard. Sourced by scripts/demo.sh; the part on the display runs as
# "scripts/demo.sh --on-display".

# The service's script, the agent on the display, then what reached the service and the
# console, and the checks.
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
# takes it. Keys go to the menu only once it is seen open. A menu opened by a click has its
# first item current already.
choose() {
    local n=$1 title=$2
    click_center "$(icon_window)" || { note "the tray icon is gone"; return 1; }
    if ! wait_until 5 has_popup; then
        note "the menu did not open"
        return 1
    fi
    sleep 0.3
    ((n == 1)) || xdotool key --delay 60 $(printf 'Down %.0s' $(seq $((n - 1))))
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
