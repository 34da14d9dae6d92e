# shellcheck shell=bash
# Scene, in the sandbox: the verb run of CorrimontMenulet, addplaces then removeplaces, with
# the sidebar's bookmarks and the toolbar's preferences before and after each. Sourced by
# scripts/demo.sh.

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
