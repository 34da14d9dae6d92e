#!/usr/bin/env bash
# Runs the benchmarks; one section per benchmark. Not part of the tests.
#   bash bench/run.sh [SECTION...]     sections: crc32 transfer program agent_startup
#                                      agent_stream agent_idle plist_writer (default: all)
# BUILD_DIR (default build/) is configured and the needed targets built when missing;
# BENCH_DIR (default /tmp/corrimont-bench) holds the 512 MiB files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build}
if [ -n "${BENCH_DIR:-}" ]; then
    work=$BENCH_DIR
    mkdir -p "$work"
else
    # A fixed name in /tmp, kept between runs: the runner's own folder, never a link or a
    # folder another user made there first (the files in it are written, and removed, as root).
    . tests/support/own-dir.sh
    work=/tmp/corrimont-bench
    own_dir "$work"
fi

build_targets() {
    [ -f "$build/build.ninja" ] || cmake --preset default -B "$build" >/dev/null
    cmake --build "$build" --target "$@" -j 2 >/dev/null
}

# A 512 MiB file of pseudo-random bytes, made once, and read into the page cache.
big_file() {
    local file=$work/upload-512m.bin
    [ -f "$file" ] || head -c $((512 << 20)) /dev/urandom >"$file"
    cat "$file" >/dev/null
    echo "$file"
}

# ---------------------------------------------------------------------------------------
# crc32: Haulquill's Crc32 on a 512 MiB file in the page cache against a plain read of the
# same file, the old road through mapped windows and zlib; twice: a file freshly written by
# the benchmark, then the same file read back after the page cache was dropped (as root).
section_crc32() {
    echo "== crc32"
    build_targets crc32_bench
    uptime
    "$build/bench/crc32_bench" "$work/crc32-512m.bin" 512 9
    rm -f "$work/crc32-512m.bin"
}

# ---------------------------------------------------------------------------------------
# transfer: upload and download of a 512 MiB file, Haulquill against the curl command line
# posting the same form; first to bench/transfer_sink (C++, never sets the pace: an upload's
# body is read into one preallocated buffer and dropped, a download is sent with sendfile),
# then to the stand-in backup server (Python, which sets the pace). Wall time and peak
# resident memory by /usr/bin/time; runs alternate, and each ratio is of the two runs side
# by side; the medians are reported.
section_transfer() {
    echo "== transfer"
    build_targets Haulquill transfer_sink
    local haulquill=$build/transfer/Haulquill file sink_pid server_pid port sink_port size
    file=$(big_file)
    size=$(stat -c %s "$file")
    rm -rf "$work/storage" "$work/port" "$work/sink-port"
    "$build/bench/transfer_sink" "$file" >"$work/sink-port" &
    sink_pid=$!
    python3 "$root/outside/backup_server.py" --storage "$work/storage" >"$work/port" 2>/dev/null &
    server_pid=$!
    # Stopped on return, and on exit when a failing step ends the script early.
    trap "kill $sink_pid $server_pid 2>/dev/null || true" RETURN EXIT
    until [ -s "$work/port" ] && [ -s "$work/sink-port" ]; do sleep 0.1; done
    port=$(head -1 "$work/port")
    sink_port=$(head -1 "$work/sink-port")
    local crc
    crc=$(python3 -c 'import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    while chunk := f.read(1 << 24): crc = zlib.crc32(chunk, crc)
print(crc)' "$file")
    local fields=(-F qsn_key=K -F qsn_pid=P -F qsn_username=U -F qsn_partno=0
        -F qsn_partcount=0)
    local meta=(-F qsn_pcdescription=D -F qsn_path=/bench -F qsn_lastmodified=0)
    local name=$(basename "$file") out_h=$work/down-h.bin out_c=$work/down-c.bin

    uptime
    local url
    for url in "http://127.0.0.1:$sink_port/upload" "http://127.0.0.1:$port/form"; do
        local -a up_h=("$haulquill" K P U "$file" /bench D 0 "$size" 0 "$url" upload)
        local -a up_c=(curl -sS -o /dev/null -F qsn_transaction=upload "${fields[@]}"
            -F "qsn_file=@$file" "${meta[@]}" -F "qsn_crc=$crc" -F "qsn_filesize=$size"
            -F submit=send "$url")
        "${up_h[@]}" >/dev/null # warms up (and stores the file the server's downloads fetch)
        compare "upload to ${url%/*}" up_h up_c
    done
    for url in "http://127.0.0.1:$sink_port/download" "http://127.0.0.1:$port/form"; do
        local -a down_h=("$haulquill" K P U "$name" /bench D 0 "$size" 0 "$url" getfile "$out_h")
        local -a down_c=(curl -sS -o "$out_c" -F qsn_transaction=getfile "${fields[@]}"
            -F "qsn_filename=$name" "${meta[@]}" -F "qsn_filesize=$size" -F submit=send "$url")
        # The same with the file then put on disk, as Haulquill does before it answers.
        local -a down_cs=(sh -c '"$@" && sync "$0"' "$out_c" "${down_c[@]}")
        compare "download from ${url%/*}" down_h down_c "$out_h" "$out_c"
        compare "download from ${url%/*}, curl's file synced" down_h down_cs "$out_h" "$out_c"
        cmp "$file" "$out_h" && cmp "$file" "$out_c" && echo "downloads match"
        rm -f "$out_h" "$out_c"
    done
}

# compare NAME HAULQUILL_ARRAY CURL_ARRAY [HAULQUILL_OUTPUT CURL_OUTPUT]: five alternating
# runs each, each output file removed before its run; per-pair ratios and medians.
compare() {
    local name=$1 i w m
    local -n h=$2 c=$3
    local hw=() hm=() cw=() cm=()
    for i in 1 2 3 4 5; do
        rm -f "${4:-/nonexistent}"
        /usr/bin/time -f "%e %M" -o "$work/time" "${h[@]}" >"$work/out" 2>/dev/null
        read -r w m <"$work/time"; hw+=("$w"); hm+=("$m")
        grep -q -a '^answer:\(ok\|1\)' "$work/out" || { echo "$name: Haulquill failed"; tail -3 "$work/out"; }
        rm -f "${5:-/nonexistent}"
        /usr/bin/time -f "%e %M" -o "$work/time" "${c[@]}" >/dev/null 2>&1
        read -r w m <"$work/time"; cw+=("$w"); cm+=("$m")
    done
    python3 - "$name" "${hw[*]}" "${hm[*]}" "${cw[*]}" "${cm[*]}" <<'PY'
import statistics, sys
name, hw, hm, cw, cm = sys.argv[1], *[[float(x) for x in a.split()] for a in sys.argv[2:]]
ratios = [a / b for a, b in zip(hw, cw)]
print(f"{name}: Haulquill {statistics.median(hw):.2f} s (runs {hw}), peak RSS "
      f"{max(hm) / 1024:.1f} MiB; curl {statistics.median(cw):.2f} s (runs {cw}), peak RSS "
      f"{max(cm) / 1024:.1f} MiB; ratios {[round(r, 2) for r in ratios]}, "
      f"median {statistics.median(ratios):.2f}")
PY
}

# ---------------------------------------------------------------------------------------
# program_small_files: the program section first on files of 1 and 64 MiB (PROGRAM_SMALL_SIZES),
# each served by a sink of its own; ROUNDS rounds each (default 31 and 15: small runs are short
# and noisy).
program_small_files() {
    lscpu | sed -n 's/^Model name: *//p'
    uptime
    local mib file sink_pid rounds
    for mib in ${PROGRAM_SMALL_SIZES:-1 64}; do
        file=$work/upload-${mib}m.bin
        [ -f "$file" ] || head -c $((mib << 20)) /dev/urandom >"$file"
        case $mib in 1) rounds=31 ;; 64) rounds=15 ;; *) rounds=7 ;; esac
        rm -f "$work/sink-port"
        "$build/bench/transfer_sink" "$file" >"$work/sink-port" &
        sink_pid=$!
        trap "kill $sink_pid 2>/dev/null || true" EXIT
        until [ -s "$work/sink-port" ]; do sleep 0.1; done
        local builds=("new=$build/transfer/Haulquill")
        [ -z "${OLD_HAULQUILL:-}" ] || builds+=("old=$OLD_HAULQUILL")
        python3 "$root/bench/program_bench.py" "$file" "$(head -1 "$work/sink-port")" \
            "${ROUNDS:-$rounds}" "${builds[@]}" || { kill "$sink_pid"; return 1; }
        kill "$sink_pid" 2>/dev/null || true
        wait "$sink_pid" 2>/dev/null || true
    done
}

# program: the whole Haulquill as a user runs it against the plain tools (bench/program_bench.py
# says how): its checksum pass against cat, its upload against curl, its download against curl
# then sync, on the 512 MiB file; ROUNDS rounds (default 7). OLD_HAULQUILL, when set, names
# another build (say main's) run side by side with this one, round by round.
# Then the property-list writer against size (bench/plist_series.py says how); OLD_PLIST_BUILD
# names another build folder to run beside this one.
section_program() {
    echo "== program"
    BUILD_DIR=$build bash "$root/bench/agent_program.sh" # the agent against a bare Qt tray program
    build_targets Haulquill transfer_sink
    program_small_files
    local file sink_pid
    file=$(big_file)
    rm -f "$work/sink-port"
    "$build/bench/transfer_sink" "$file" >"$work/sink-port" &
    sink_pid=$!
    trap "kill $sink_pid 2>/dev/null || true" RETURN EXIT
    until [ -s "$work/sink-port" ]; do sleep 0.1; done
    lscpu | sed -n 's/^Model name: *//p'
    uptime
    local builds=("new=$build/transfer/Haulquill")
    [ -z "${OLD_HAULQUILL:-}" ] || builds+=("old=$OLD_HAULQUILL")
    python3 "$root/bench/program_bench.py" "$file" "$(head -1 "$work/sink-port")" \
        "${ROUNDS:-7}" "${builds[@]}"
    build_targets plist_writer_bench CorrimontMenulet && python3 "$root/bench/plist_series.py" "$build" "${OLD_PLIST_BUILD:-}"
}

# ---------------------------------------------------------------------------------------
# agent_startup: the tray agent on a display with a tray (Xvfb + trayer) inside the sandbox:
# time from starting it to its first connection attempt on 127.0.0.1:9560, and its resident
# memory two seconds later; median of five runs.
section_agent_startup() {
    echo "== agent_startup"
    build_targets CorrimontMenulet sandbox-run
    "$build/tests/support/sandbox-run" -- bash "$root/tests/support/with-tray-display.sh" -- \
        python3 "$root/bench/agent_startup.py" \
        "$build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet" 5 2>/dev/null
    # OLD_AGENT, when set, names another build's agent (say main's) run beside this one's,
    # round by round (bench/agent_startup_pair.py).
    [ -z "${OLD_AGENT:-}" ] ||
        "$build/tests/support/sandbox-run" -- bash "$root/tests/support/with-tray-display.sh" -- \
            python3 "$root/bench/agent_startup_pair.py" \
            "$build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet" "$OLD_AGENT" \
            "${ROUNDS:-9}" 2>/dev/null
}

# ---------------------------------------------------------------------------------------
# agent_stream: lines per second through the agent's event stream (short ignored lines,
# 16/32/64 MiB) and the time to take one long line without a line feed (4/8/16 MiB).
section_agent_stream() {
    echo "== agent_stream"
    build_targets agent_stream_bench
    QT_QPA_PLATFORM=offscreen "$build/bench/agent_stream_bench"
}

# ---------------------------------------------------------------------------------------
# agent_burst (not among the defaults): the agent's CPU time and memory for bursts of 100,000
# and 200,000 display_message lines, and its memory after 10 MB lines, offscreen in the
# sandbox; OLD_AGENT, when set, names another build run after this one.
section_agent_burst() {
    echo "== agent_burst"
    build_targets CorrimontMenulet sandbox-run
    local builds=("new=$build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet") binds=()
    if [ -n "${OLD_AGENT:-}" ]; then
        builds+=("old=$(realpath "$OLD_AGENT")")
        binds=(--bind "$(dirname "$(dirname "$(dirname "$(realpath "$OLD_AGENT")")")")")
    fi
    uptime
    "$build/tests/support/sandbox-run" "${binds[@]}" -- env QT_QPA_PLATFORM=offscreen \
        python3 "$root/bench/agent_burst.py" "${builds[@]}"
}

# ---------------------------------------------------------------------------------------
# agent_idle: CPU use of the agent over 60 s with nothing listening on port 9560 (in the
# sandbox, so the port is surely free), after 2 s of start-up.
section_agent_idle() {
    echo "== agent_idle"
    build_targets CorrimontMenulet sandbox-run
    "$build/tests/support/sandbox-run" -- env QT_QPA_PLATFORM=offscreen bash -c '
        "$0" 2>/dev/null & pid=$!
        cpu() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
        sleep 2; a=$(cpu); sleep 60; b=$(cpu); kill $pid
        hz=$(getconf CLK_TCK)
        awk -v t=$((b - a)) -v hz=$hz "BEGIN { printf \"CPU over 60 s with the service down: %.2f s, %.3f%% of a core\n\", t / hz, 100 * t / hz / 60 }"
    ' "$build/CorrimontMenulet.app/Contents/MacOS/CorrimontMenulet"
}

# ---------------------------------------------------------------------------------------
# plist_writer: the binary property-list writer on a large file manager's preferences file
# read from its bytes (2.5 MiB, about 70,000 values), then on one four times as large; wall
# and CPU time per write against libplist's own writer on the same tree.
section_plist_writer() {
    echo "== plist_writer"
    build_targets plist_writer_bench
    uptime
    "$build/bench/plist_writer_bench" 1 5
    "$build/bench/plist_writer_bench" 4 3
}

sections=("$@")
((${#sections[@]})) || sections=(crc32 transfer program agent_startup agent_stream agent_idle plist_writer)
for s in "${sections[@]}"; do "section_$s"; done
