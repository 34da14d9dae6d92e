# shellcheck shell=bash
# Scene, in the sandbox: Plinthwise's post-install run, what it called and what it left.
# Sourced by scripts/demo.sh.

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
