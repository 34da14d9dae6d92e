#!/usr/bin/env python3
"""Haulquill as a user runs it, against the plain tools, one build or two side by side.

  program_bench.py FILE SINK_PORT ROUNDS NAME=HAULQUILL [NAME=HAULQUILL ...]

Per round, for each build in turn (the order reversed every other round, so drift over the
run falls on both alike), each measure taken right beside its reference:
  checksum  the upload of FILE to a port nobody listens on, less the same run on an empty
            file (so only the checksum pass counts), against `cat FILE >/dev/null`;
  upload    the upload of FILE to transfer_sink, against the curl command line posting the
            same form;
  download  FILE fetched from transfer_sink into a new file, against curl followed by a
            sync of its file (Haulquill answers only once its file is on disk).
Prints, per build and measure, the median time, the median of the per-round ratios with
their range, and Haulquill's peak resident memory (from runs of their own in the first two
rounds); the load average before and after.
"""
import os
import socket
import statistics
import subprocess
import sys
import time

path, sink_port, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
builds = [arg.split("=", 1) for arg in sys.argv[4:]]
work = os.path.dirname(os.path.abspath(path))
size = os.path.getsize(path)
empty = os.path.join(work, "empty.bin")
open(empty, "wb").close()
out_h, out_c = os.path.join(work, "down-h.bin"), os.path.join(work, "down-c.bin")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(argv, stdout=None):
    """Wall time of one run and its CPU time (user and system), taken from the process's own
    start and end (os.wait4), so that nothing else's start is counted: at 1 MiB a run takes a
    few milliseconds, about what starting /usr/bin/time costs."""
    out = stdout.fileno() if stdout else os.open(os.devnull, os.O_WRONLY)
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=[
            (os.POSIX_SPAWN_DUP2, out, 1),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        if not stdout:
            os.close(out)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed ({os.waitstatus_to_exitcode(status)}): {' '.join(argv)}")
    return elapsed, usage.ru_utime + usage.ru_stime


def peak_memory(argv, stdout=None):
    """Peak resident memory of one run in MiB, by /usr/bin/time: a child started from this
    script would count the script's own memory, which its high-water mark keeps across the
    exec."""
    memory = os.path.join(work, "memory")
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory, *argv],
                   stdout=stdout or subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(memory) as f:
        return int(f.read().split("\n")[-2]) / 1024


def haulquill(binary, name, url, transaction, *extra):
    return [binary, "K", "P", "U", name, "/bench", "D", "0", str(size), "0", url,
            transaction, *extra]


form = ["-F", "qsn_key=K", "-F", "qsn_pid=P", "-F", "qsn_username=U", "-F", "qsn_partno=0",
        "-F", "qsn_partcount=0"]
meta = ["-F", "qsn_pcdescription=D", "-F", "qsn_path=/bench", "-F", "qsn_lastmodified=0"]
sink = f"http://127.0.0.1:{sink_port}"
curl_up = ["curl", "-sS", "-o", "/dev/null", "-F", "qsn_transaction=upload", *form,
           "-F", f"qsn_file=@{path}", *meta, "-F", "qsn_crc=0", "-F", f"qsn_filesize={size}",
           "-F", "submit=send", f"{sink}/upload"]
curl_down = ["sh", "-c", '"$@" && sync "$0"', out_c, "curl", "-sS", "-o", out_c,
             "-F", "qsn_transaction=getfile", *form, "-F", f"qsn_filename={path}", *meta,
             "-F", f"qsn_filesize={size}", "-F", "submit=send", f"{sink}/download"]


def answered(log, expected):
    with open(log, "rb") as f:
        if expected not in f.read():
            sys.exit(f"Haulquill did not answer {expected!r}; see {log}")


def round_of(binary, measure_memory):
    """One round's (Haulquill seconds, reference seconds, Haulquill peak MiB or None,
    Haulquill CPU seconds, reference CPU seconds) per measure; the peak memory only when
    asked, by a run of its own after the timed ones."""
    log = os.path.join(work, "haulquill.log")
    port = closed_port()
    results = {}
    closed = f"http://127.0.0.1:{port}/"
    with open(log, "wb") as f:
        t_cat, c_cat = timed(["cat", path])
        t_full, c_full = timed(haulquill(binary, path, closed, "upload"), f)
        t_empty, c_empty = timed(haulquill(binary, empty, closed, "upload"), f)
    answered(log, b"answer:0\r\n")
    rss = peak_memory(haulquill(binary, path, closed, "upload")) if measure_memory else None
    results["checksum"] = (t_full - t_empty, t_cat, rss, c_full - c_empty, c_cat)
    upload = haulquill(binary, path, f"{sink}/upload", "upload")
    with open(log, "wb") as f:
        t_h, c_h = timed(upload, f)
    answered(log, b"answer:ok")
    t_c, c_c = timed(curl_up)
    rss = peak_memory(upload) if measure_memory else None
    results["upload"] = (t_h, t_c, rss, c_h, c_c)
    for out in (out_h, out_c):
        if os.path.exists(out):
            os.unlink(out)
    download = haulquill(binary, path, f"{sink}/download", "getfile", out_h)
    with open(log, "wb") as f:
        t_h, c_h = timed(download, f)
    answered(log, b"answer:1\r\n")
    t_c, c_c = timed(curl_down)
    if os.path.getsize(out_h) != size or os.path.getsize(out_c) != size:
        sys.exit("a download came out short")
    rss = None
    if measure_memory:
        os.unlink(out_h)
        rss = peak_memory(download)
    results["download"] = (t_h, t_c, rss, c_h, c_c)
    return results


subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # into the page cache
load_before = os.getloadavg()
seen = {name: [] for name, _ in builds}
for r in range(rounds):
    order = builds if r % 2 == 0 else builds[::-1]
    for name, binary in order:
        seen[name].append(round_of(binary, r < 2))
load_after = os.getloadavg()
for out in (out_h, out_c, empty):
    if os.path.exists(out):
        os.unlink(out)

references = {"checksum": "cat", "upload": "curl", "download": "curl then sync"}
goals = {"checksum": "<= 1.3", "upload": "<= 0.9", "download": "<= 0.8"}
print(f"{size >> 20} MiB file, {rounds} rounds; load average {load_before[0]:.1f} before, "
      f"{load_after[0]:.1f} after")
print(f"{'build':<8} {'measure':<9} {'Haulquill':>11} {'reference':>25} "
      f"{'ratio: median (range)':>24} {'goal':>6} {'peak RSS':>9}  {'CPU time ratio':>14}")
for measure in references:
    for name, _ in builds:
        rows = [r[measure] for r in seen[name]]
        ratios = [row[0] / row[1] for row in rows]
        cpu = [row[3] / row[4] for row in rows if row[4] > 0]
        print(f"{name:<8} {measure:<9} {statistics.median(row[0] for row in rows) * 1000:8.1f} ms "
              f"{references[measure]:>14} {statistics.median(row[1] for row in rows) * 1000:7.1f} ms "
              f"{statistics.median(ratios):10.2f} ({min(ratios):.2f}-{max(ratios):.2f}) "
              f"{goals[measure]:>6} {max(row[2] for row in rows if row[2]):6.1f} MiB  "
              f"{statistics.median(cpu) if cpu else float('nan'):14.2f}")
