#!/usr/bin/env python3
"""Start-up of the tray agent: time from starting the program to its first connection
attempt on 127.0.0.1:9560, and its resident memory two seconds later. Needs port 9560 and a
display with a tray: an XEmbed tray through tests/support/with-tray-display.sh inside the
sandbox (bench/run.sh does), or a StatusNotifierItem panel through
tests/support/with-sway-desktop.sh, where each run also checks that the item reached the
panel's watcher, so that the figures are those of that path.

    agent_startup.py AGENT_BINARY [RUNS]
"""

import os
import re
import socket
import statistics
import subprocess
import sys
import time


def dbus_send(*args):
    """dbus-send's printed reply on the session bus, or None on an error."""
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", *args],
                           capture_output=True, text=True)
    return reply.stdout if reply.returncode == 0 else None


def sni_item_pids():
    """The processes behind the items the session's StatusNotifierWatcher knows, or None
    without a watcher. Items are listed as BUS/PATH, BUS@PATH or BUS."""
    reply = dbus_send("--dest=org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                      "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                      "string:RegisteredStatusNotifierItems")
    if reply is None:
        return None
    pids = set()
    for entry in re.findall(r'string "([^"]*)"', reply):
        bus = entry.split("@/")[0].split("/")[0]
        owner = dbus_send("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", "string:" + bus)
        if owner:
            pids.add(int(owner.split()[-1]))
    return pids


def one_run(binary):
    """(seconds to the first connection attempt, resident KiB two seconds later) of one start
    of binary: a path, or a command as a list."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 9560))
    listener.listen(8)
    start = time.monotonic()
    agent = subprocess.Popen(binary if isinstance(binary, list) else [binary],
                             stderr=subprocess.DEVNULL)
    try:
        conn, _ = listener.accept()
        first = time.monotonic() - start
        time.sleep(2)
        pids = sni_item_pids()
        if pids is not None and agent.pid not in pids:
            sys.exit("the agent's item did not reach the panel's watcher")
        rss_kib = 0
        with open("/proc/%d/status" % agent.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss_kib = int(line.split()[1])
        conn.close()
        return first, rss_kib
    finally:
        agent.terminate()
        agent.wait()
        listener.close()


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    one_run(binary)  # warms the page cache
    results = [one_run(binary) for _ in range(runs)]
    times = [r[0] * 1000 for r in results]
    rss = [r[1] / 1024 for r in results]
    print("start-up to first connection attempt: median %.0f ms (runs %s)"
          % (statistics.median(times), ", ".join("%.0f" % t for t in times)))
    print("resident memory after start: median %.1f MiB (runs %s)"
          % (statistics.median(rss), ", ".join("%.1f" % r for r in rss)))
    print("tray: %s; QT_QPA_PLATFORM=%s DISPLAY=%s WAYLAND_DISPLAY=%s"
          % ("StatusNotifierItem" if sni_item_pids() is not None else "XEmbed",
             os.environ.get("QT_QPA_PLATFORM", ""), os.environ.get("DISPLAY", ""),
             os.environ.get("WAYLAND_DISPLAY", "")))


if __name__ == "__main__":
    main()
