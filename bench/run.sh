#!/usr/bin/env bash
# Runs the benchmarks; one section per benchmark. Not part of the tests.
#   bash bench/run.sh [SECTION...]     sections: crc32 transfer agent_startup agent_stream
#                                      agent_idle (default: all)
# BUILD_DIR (default build/) is configured and the needed targets built when missing;
# BENCH_DIR (default /tmp/corrimont-bench) holds the 1 GiB files.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-$root/build}
work=${BENCH_DIR:-/tmp/corrimont-bench}
mkdir -p "$work"

build_targets() {
    [ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target "$@" -j 2 >/dev/null
}

# A 1 GiB file of pseudo-random bytes, made once.
big_file() {
    local file=$work/upload-1g.bin
    [ -f "$file" ] || head -c $((1 << 30)) /dev/urandom >"$file"
    cat "$file" >/dev/null # into the page cache
    echo "$file"
}

# ---------------------------------------------------------------------------------------
# crc32: Haulquill's Crc32 on a 1 GiB file in the page cache, against a plain read of the
# same file, zlib over read blocks, and the byte-at-a-time table loop.
section_crc32() {
    echo "== crc32"
    build_targets crc32_bench
    "$build/bench/crc32_bench" "$(big_file)" --benchmark_repetitions=3 \
        --benchmark_report_aggregates_only=true
}

# ---------------------------------------------------------------------------------------
# transfer: upload and download of a 1 GiB file to the stand-in backup server on loopback,
# Haulquill against the curl command line posting the same form. Wall time and peak
# resident memory by /usr/bin/time; each run five times, alternating, fastest reported.
section_transfer() {
    echo "== transfer"
    build_targets Haulquill
    local haulquill=$build/transfer/Haulquill file server_pid port
    file=$(big_file)
    rm -rf "$work/storage" "$work/port"
    python3 "$root/outside/backup_server.py" --storage "$work/storage" >"$work/port" 2>/dev/null &
    server_pid=$!
    # Stopped on return, and on exit when a failing step ends the script early.
    trap "kill $server_pid 2>/dev/null || true" RETURN EXIT
    until [ -s "$work/port" ]; do sleep 0.1; done
    port=$(head -1 "$work/port")
    local url=http://127.0.0.1:$port/form crc
    crc=$(python3 -c 'import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    while chunk := f.read(1 << 24): crc = zlib.crc32(chunk, crc)
print(crc)' "$file")
    local fields=(-F qsn_key=K -F qsn_pid=P -F qsn_username=U -F qsn_partno=0
        -F qsn_partcount=0)
    local meta=(-F qsn_pcdescription=D -F qsn_path=/bench -F qsn_lastmodified=0)
    local -a up_h=("$haulquill" K P U "$file" /bench D 0 $((1 << 30)) 0 "$url" upload)
    local -a up_c=(curl -sS -o /dev/null -F qsn_transaction=upload "${fields[@]}"
        -F "qsn_file=@$file" "${meta[@]}" -F "qsn_crc=$crc" -F "qsn_filesize=$((1 << 30))"
        -F submit=send "$url")
    local -a down_h=("$haulquill" K P U upload-1g.bin /bench D 0 $((1 << 30)) 0 "$url" getfile
        "$work/down-h.bin")
    local -a down_c=(curl -sS -o "$work/down-c.bin" -F qsn_transaction=getfile "${fields[@]}"
        -F qsn_filename=upload-1g.bin "${meta[@]}" -F "qsn_filesize=$((1 << 30))" -F submit=send
        "$url")

    "${up_h[@]}" >/dev/null # stores the file the downloads fetch, and warms up
    compare upload up_h up_c
    compare download down_h down_c
    cmp "$file" "$work/down-h.bin" && cmp "$file" "$work/down-c.bin" && echo "downloads match"
    rm -f "$work/down-h.bin" "$work/down-c.bin"
}

# compare NAME HAULQUILL_ARRAY CURL_ARRAY: five alternating runs each; the fastest of each, as the least disturbed by other load.
compare() {
    local name=$1 i
    local -n h=$2 c=$3
    local hw=() hm=() cw=() cm=()
    for i in 1 2 3 4 5; do
        /usr/bin/time -f "%e %M" -o "$work/time" "${h[@]}" >"$work/out" 2>/dev/null
        read -r w m <"$work/time"; hw+=("$w"); hm+=("$m")
        /usr/bin/time -f "%e %M" -o "$work/time" "${c[@]}" >/dev/null 2>&1
        read -r w m <"$work/time"; cw+=("$w"); cm+=("$m")
    done
    grep -a -E '^answer:' "$work/out" | tr -d '\r'
    python3 - "$name" "${hw[*]}" "${hm[*]}" "${cw[*]}" "${cm[*]}" <<'PY'
import sys
name, hw, hm, cw, cm = sys.argv[1], *[[float(x) for x in a.split()] for a in sys.argv[2:]]
h, c = min(hw), min(cw)
print(f"{name}: Haulquill {h:.2f} s (runs {hw}), peak RSS {max(hm) / 1024:.1f} MiB; "
      f"curl {c:.2f} s (runs {cw}), peak RSS {max(cm) / 1024:.1f} MiB; ratio {h / c:.2f}")
PY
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

sections=("$@")
((${#sections[@]})) || sections=(crc32 transfer agent_startup agent_stream agent_idle)
for s in "${sections[@]}"; do "section_$s"; done
