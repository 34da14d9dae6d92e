# shellcheck shell=bash
# Scene, in the sandbox (sourced by scripts/demo.sh): the agent on a throwaway Wayland
# desktop, sway headless with XWayland, waybar's tray at the bottom edge as the
# StatusNotifierItem host. The demo plays the panel's part over D-Bus (a click on the
# item), the service offers an update, and screenshots show where the balloons landed
# (tests/balloon/balloon_sway_test.py does both and checks the place): a message before the
# click, with no arrow since nothing tells where the icon is, and the offer after it, its
# arrow at the click.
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
