#!/usr/bin/env python3
"""The tray agent under a flood and under one huge line from the service, offscreen: for
each build given, its CPU time and peak resident memory for a burst of N display_message
lines (every other one opens a balloon, whose close falls due 5 s later; the time is taken
once the closes have run), then its resident memory before and after 10 MB message lines
(each followed by a short one, as balloons come and go), beside the same with short lines
only (the first balloons' fonts and windows). Needs port 9560 (bench/run.sh runs
it in the sandbox).

    agent_burst.py NAME=AGENT_BINARY...
"""

import os
import socket
import subprocess
import sys
import time

HZ = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / HZ


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


class Agent:
    """The agent started against a listener of ours, its event stream accepted."""

    def __init__(self, binary):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 9560))
        self.listener.listen(8)
        self.process = subprocess.Popen([binary], stderr=subprocess.DEVNULL)
        self.stream, _ = self.listener.accept()
        time.sleep(2)

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.stream.close()
        self.listener.close()


def burst(binary, lines):
    agent = Agent(binary)
    pid = agent.process.pid
    before, start_rss = cpu_seconds(pid), rss_mib(pid)
    agent.stream.sendall(b"".join(b"display_message line %d\n" % i for i in range(lines)))
    sent, last, peak = time.monotonic(), before, start_rss
    while True:  # until the closes, 5 s on, have run and the agent is idle
        time.sleep(0.5)
        now = cpu_seconds(pid)
        peak = max(peak, rss_mib(pid))
        if now == last and time.monotonic() - sent > 8:
            break
        last = now
    agent.close()
    return "%d lines: CPU %.2f s, memory %.1f MiB before, %.1f MiB at most" % (
        lines, now - before, start_rss, peak)


def huge_lines(binary, megabytes=10, rounds=3):
    agent = Agent(binary)
    pid = agent.process.pid
    out = ["memory %.1f MiB at start" % rss_mib(pid)]
    for _ in range(rounds):
        agent.stream.sendall(b"display_message " + b"word " * max(1, megabytes * 200000) + b"\n")
        time.sleep(6)  # its balloon closes after 5 s
        agent.stream.sendall(b"display_message short\n")
        time.sleep(6)
        out.append("%.1f" % rss_mib(pid))
    agent.close()
    what = "%d MB line" % megabytes if megabytes else "short line alone"
    return ", ".join(out[:1] + ["after each %s: %s MiB" % (what, " ".join(out[1:]))])


def main():
    for arg in sys.argv[1:]:
        name, binary = arg.split("=", 1)
        for lines in (100000, 200000):
            print("%-10s burst of %s" % (name, burst(binary, lines)))
        print("%-10s %s" % (name, huge_lines(binary)))
        print("%-10s %s" % (name, huge_lines(binary, 0)))


if __name__ == "__main__":
    main()
