#!/usr/bin/env bash
# The main job, as a demo of the programs at work on this machine. Installs what it needs,
# builds the plain configuration in build/ when needed, then runs each demo section.
#   bash scripts/demo.sh
# DEMO_DIR (default /tmp/corrimont-demo) receives everything the demo makes; BUILD_DIR
# (default build/) is where it builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build}
demo=${DEMO_DIR:-/tmp/corrimont-demo}

say() { printf '\n== %s\n' "$*"; }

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

# --------------------------------------------------------------------------------------
section_setup() {
    say "set-up: Debian packages (scripts/setup.sh)"
    bash "$root/scripts/setup.sh"
}

# build_targets TARGET...: the plain configuration in build/, only what the demo runs.
build_targets() {
    [ -f "$build/build.ninja" ] ||
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target "$@" -j "$(nproc)" >/dev/null
}

# --------------------------------------------------------------------------------------
# The stand-in backup server on a free loopback port; stopped when the demo ends.
backup_server_pid=
start_backup_server() {
    say "backup server (outside/backup_server.py)"
    rm -rf "$demo/server-storage" "$demo/server.port"
    python3 "$root/outside/backup_server.py" --storage "$demo/server-storage" \
        --log "$demo/server.log" >"$demo/server.port" 2>"$demo/server.err" &
    backup_server_pid=$!
    until [ -s "$demo/server.port" ]; do
        kill -0 "$backup_server_pid" 2>/dev/null || { cat "$demo/server.err"; return 1; }
        sleep 0.1
    done
    backup_server_url=http://127.0.0.1:$(head -1 "$demo/server.port")/form
    echo "    listening at $backup_server_url"
}
stop_backup_server() {
    [ -z "$backup_server_pid" ] || kill "$backup_server_pid" 2>/dev/null || true
}

# --------------------------------------------------------------------------------------
# Haulquill uploads a generated file with its metadata and checksum, then downloads it
# back; the bytes must match.
section_transfer() {
    build_targets Haulquill
    local haulquill=$build/transfer/Haulquill
    local original="$demo/holiday photos.bin" restored=$demo/restored.bin
    head -c $((3 << 20)) /dev/urandom >"$original"
    local size
    size=$(stat -c %s "$original")

    say "Haulquill upload of \"$original\" ($size bytes)"
    "$haulquill" K-1 PID-2 demo "\"$original\"" '"/Users/demo/Holiday Photos"' "demo pc" \
        "$(stat -c %Y "$original")" "$size" 0 "$backup_server_url" upload | show_lines

    say "Haulquill download back to $restored"
    rm -f "$restored"
    "$haulquill" K-1 PID-2 demo "holiday photos.bin" "/Users/demo/Holiday Photos" "demo pc" \
        0 "$size" 0 "$backup_server_url" getfile "$restored" | show_lines

    say "check"
    local sent received
    sent=$(awk -F'\t' '$1 == "field" && $2 == "qsn_crc" { v = $3 } END { print v }' "$demo/server.log")
    received=$(awk -F'\t' '$1 == "file" && $2 == "qsn_file" { v = $6 } END { print v }' "$demo/server.log")
    echo "    qsn_crc sent by Haulquill: $sent; the server's CRC-32 of the bytes it got: $received"
    [ "$sent" = "$received" ] || { echo "    MISMATCH of the checksums"; return 1; }
    if cmp -s "$original" "$restored"; then
        echo "    the downloaded bytes match the uploaded file ($size bytes)"
    else
        echo "    MISMATCH: $restored differs from $original"
        return 1
    fi
}

# --------------------------------------------------------------------------------------
summary() {
    say "where everything is"
    cat <<EOT
    programs:             $build/transfer/Haulquill
    demo folder:          $demo
    uploaded file:        $demo/holiday photos.bin
    stored by the server: $demo/server-storage/holiday photos.bin
    downloaded file:      $demo/restored.bin
    server's request log: $demo/server.log (what each form carried, field by field)
    server's messages:    $demo/server.err
EOT
}

mkdir -p "$demo"
trap stop_backup_server EXIT
section_setup
start_backup_server
section_transfer
summary
