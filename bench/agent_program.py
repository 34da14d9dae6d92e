#!/usr/bin/env python3
"""The tray agent against a bare Qt Widgets tray program (bench/bare_tray.cpp), as a user
starts them: time from starting the program to its first connection attempt on
127.0.0.1:9560, and its resident memory two seconds later (bench/agent_startup.py's
measure). Round by round each program runs once, the order reversed every other round so
that drift falls on all alike, after one warm-up run each. Per program: the medians, and
against the bare program the median of each round's start-up ratio and memory difference.
Needs port 9560 and the display to measure on (bench/agent_program.sh runs it in the sandbox,
offscreen and on an XEmbed tray).

    agent_program.py ROUNDS NAME=COMMAND...     the first is the bare program
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_startup import one_run  # noqa: E402


def main():
    rounds = int(sys.argv[1])
    programs = [arg.split("=", 1) for arg in sys.argv[2:]]
    names = [name for name, _ in programs]
    commands = {name: command.split() for name, command in programs}
    results = {name: [] for name in names}
    for name in names:
        one_run(commands[name])  # warms the page cache
    for r in range(rounds):
        for name in names if r % 2 == 0 else reversed(names):
            first, rss_kib = one_run(commands[name])
            results[name].append((first * 1000, rss_kib / 1024))
    bare = names[0]
    for name in names:
        times = [t for t, _ in results[name]]
        rss = [m for _, m in results[name]]
        line = "%-10s start-up %5.1f ms (%s), memory %5.1f MiB (%s)" % (
            name, statistics.median(times), " ".join("%.0f" % t for t in times),
            statistics.median(rss), " ".join("%.1f" % m for m in rss))
        if name != bare:
            ratios = [a[0] / b[0] for a, b in zip(results[name], results[bare])]
            extra = [a[1] - b[1] for a, b in zip(results[name], results[bare])]
            line += "; against %s: start-up %.2fx (%.2f-%.2f), memory +%.1f MiB (%.1f-%.1f)" % (
                bare, statistics.median(ratios), min(ratios), max(ratios),
                statistics.median(extra), min(extra), max(extra))
        print(line)


if __name__ == "__main__":
    main()
