#!/usr/bin/env bash
# The tray agent as a user starts it against a bare Qt Widgets tray program that the bench
# builds (bench/bare_tray.cpp: an icon from the agent's picture, a menu, one connection
# attempt to 127.0.0.1:9560): start-up to the first connection attempt and resident memory
# after start, offscreen and on an XEmbed tray (Xvfb and trayer), in the sandbox so that
# port 9560 is the benchmark's. bench/agent_program.py says how the runs alternate.
#   bash bench/agent_program.sh
# BUILD_DIR (default build/) as for bench/run.sh; ROUNDS (default 7); OLD_AGENT names
# another build of the agent (its program inside its bundle) run side by side, round by round.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build}
[ -f "$build/build.ninja" ] || cmake --preset default -B "$build" >/dev/null
cmake --build "$build" --target CorrimontMenulet bare_tray sandbox-run -j 2 >/dev/null

programs=("bare=$build/bench/bare_tray $root/CorrimontMenulet/resources/KRVT_mac_icons2.png"
    "agent=$build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet")
binds=()
if [ -n "${OLD_AGENT:-}" ]; then
    old=$(realpath "$OLD_AGENT")
    programs+=("old_agent=$old")
    binds=(--bind "$(dirname "$(dirname "$(dirname "$old")")")") # its bundle, even under /tmp
fi
rounds=${ROUNDS:-7}

echo "== agent against a bare Qt tray program"
lscpu | sed -n 's/^Model name: *//p'
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "-- offscreen"
"$build/tests/support/sandbox-run" "${binds[@]}" -- env QT_QPA_PLATFORM=offscreen \
    python3 "$root/bench/agent_program.py" "$rounds" "${programs[@]}" 2>/dev/null
echo "-- XEmbed tray (Xvfb and trayer)"
"$build/tests/support/sandbox-run" "${binds[@]}" -- \
    bash "$root/tests/support/with-tray-display.sh" -- \
    python3 "$root/bench/agent_program.py" "$rounds" "${programs[@]}" 2>/dev/null
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
