#!/usr/bin/env python3
"""Start-up of two builds of the tray agent side by side: agent_startup.py's run (time from
starting the program to its first connection attempt, resident memory two seconds later)
for each build in turn, the order reversed every other round so drift over the run falls on
both alike. Prints each build's medians and the median of the per-round ratios NEW/OLD with
their range. Needs what agent_startup.py needs (port 9560, a display with a tray).

    agent_startup_pair.py NEW_AGENT OLD_AGENT [ROUNDS]
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from agent_startup import one_run  # noqa: E402


def main():
    new, old = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    one_run(new)  # warms the page cache for both
    one_run(old)
    runs = {new: [], old: []}
    for r in range(rounds):
        for binary in (new, old) if r % 2 == 0 else (old, new):
            runs[binary].append(one_run(binary))
    for name, binary in (("new", new), ("old", old)):
        ms = [t * 1000 for t, _ in runs[binary]]
        mib = [k / 1024 for _, k in runs[binary]]
        print("%s (%s): start-up median %.1f ms (runs %s); resident memory median %.1f MiB"
              % (name, binary, statistics.median(ms), ", ".join("%.0f" % t for t in ms),
                 statistics.median(mib)))
    ratios = [a[0] / b[0] for a, b in zip(runs[new], runs[old])]
    print("start-up new/old: median %.2f (range %.2f-%.2f), %d rounds"
          % (statistics.median(ratios), min(ratios), max(ratios), rounds))


if __name__ == "__main__":
    main()
