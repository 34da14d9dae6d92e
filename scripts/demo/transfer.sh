# shellcheck shell=bash
# Scene: Haulquill uploads a file to the stand-in backup server and downloads it back, on
# the machine itself. Sourced by scripts/demo.sh.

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
