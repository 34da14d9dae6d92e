#!/usr/bin/env bash
# A demo of the three programs at work on this machine, against the stand-ins of the
# outside product in outside/. Installs what it needs (scripts/setup.sh), builds what it
# runs in the demo's configuration in build-demo/ when needed, then plays each scene, each a
# file of scripts/demo/ with its own checks:
#   - transfer.sh: Haulquill uploads a file to the stand-in backup server and downloads it
#     back;
#   - in the test suite's sandbox (sandbox.sh: a throwaway root where /Applications, /Users,
#     /tmp, /usr/bin/open and port 9560 are the demo's own): postinstall.sh, Plinthwise's
#     post-install run; verbs.sh, the verb run of CorrimontMenulet (sidebar and toolbar);
#     agent-x11.sh, the tray agent talking to the stand-in local service, on the desktop
#     when DISPLAY names a local one, else on a throwaway X display with a tray host, with
#     screenshots; agent-wayland.sh, the agent on a throwaway Wayland desktop (sway,
#     waybar's tray), with a screenshot of its balloon.
#
#   bash scripts/demo.sh
#
# DEMO_DIR (default /tmp/corrimont-demo) receives everything the demo keeps; BUILD_DIR
# (default build-demo/) is where it builds. The sandboxed part calls this script again with
# --in-sandbox, and its agent part with --on-display; those are not for direct use.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${BUILD_DIR:-$root/build-demo}")
default_demo=/tmp/corrimont-demo
demo=$default_demo
[ -z "${DEMO_DIR:-}" ] || demo=$(realpath -m "$DEMO_DIR")
export BUILD_DIR=$build DEMO_DIR=$demo

source scripts/demo/lib.sh
source scripts/demo/transfer.sh
source scripts/demo/sandbox.sh
source scripts/demo/postinstall.sh
source scripts/demo/verbs.sh
source scripts/demo/agent-x11.sh
source scripts/demo/agent-wayland.sh

# On the machine itself: set-up, build, the transfer, then into the sandbox.
section_setup() {
    say "set-up: Debian packages (scripts/setup.sh)"
    bash "$root/scripts/setup.sh"
}

# build_targets TARGET...: only what the demo runs, in the demo's configuration (preset
# "demo": no debug information, no tests, unity builds of the Qt libraries).
build_targets() {
    say "build: $* in $build"
    [ -f "$build/build.ninja" ] || cmake --preset demo -B "$build" >/dev/null
    cmake --build "$build" --target "$@" -j "$(nproc)" >/dev/null
}

# Only the folders this demo makes are cleared, so that a DEMO_DIR pointing at a folder of
# other things loses nothing else.
prepare_output() {
    if [ "$demo" = "$default_demo" ]; then
        # A fixed name in /tmp: the runner's own folder, never a link or a folder another
        # user made there first.
        source tests/support/own-dir.sh
        own_dir "$demo"
    else
        mkdir -p "$demo"
    fi
    rm -rf "$demo"/{transfer,postinstall,verbs,agent}
    mkdir -p "$demo"/{transfer,postinstall,verbs,agent}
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

# Inside the sandbox, the scenes in turn. A step that fails does not end the run: the
# checks say what was not seen.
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

case ${1:-} in
--in-sandbox) sandbox_main ;;
--on-display) display_main ;;
*) host_main ;;
esac
