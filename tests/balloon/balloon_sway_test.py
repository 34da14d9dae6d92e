#!/usr/bin/env python3
"""The agent's balloon on a Wayland desktop whose panel is a StatusNotifierItem host.

Runs inside tests/support/with-sway-desktop.sh (sway headless with XWayland, waybar's tray,
a private session bus) as the desktop's user. It starts the local service stand-in and the
agent, and finds the balloons on screenshots (grim) by their white border: a plain message
before any click, which has no arrow (nothing tells the agent where the icon is, nor on
which edge the panel is) and stands in the top-right corner clear of a top panel; then, after a click on the item as the panel does
it (the item's Activate with a point on the panel), a second balloon whose arrow points at
the click.

    balloon_sway_test.py --agent BINARY --service local_service.py --edge top|bottom
                         [--shots DIR]

top: the second balloon a plain message under a top panel; bottom: the update offer (with
its title bar) above a bottom panel. The screenshots are kept as DIR/balloon-sway-EDGE.png
(with the arrow) and DIR/balloon-sway-EDGE-first.png. Exit status 0 when
every check holds, 1 with the failed checks on standard error, 77 when python3-dbus is
missing.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.checks import check, failures, report, wait_for  # noqa: E402
from desktop.screen import Shot  # noqa: E402
from desktop.sni import ITEM, dbus, item_address, registered_items  # noqa: E402
from desktop.sway import PANEL_HEIGHT  # noqa: E402

DISTANCE = 5  # from the panel's edge to the arrow's tip, points


def white_box(shot, top, bottom):
    """Bounding box (left, top, right, bottom) of the white pixels between rows top and
    bottom (the panel left out), or None. Only the balloon's border and text are white."""
    box = None
    for y in range(top, bottom):
        row = shot.row(y)
        if b"\xff\xff\xff" not in row:  # the border's middle is pure white
            continue
        for x in range(shot.width):
            r, g, b = row[x * 3:x * 3 + 3]
            if r >= 250 and g >= 250 and b >= 250:
                if box is None:
                    box = [x, y, x, y]
                else:
                    box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return box


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--edge", choices=["top", "bottom"], required=True)
    parser.add_argument("--shots")
    args = parser.parse_args()
    at_top = args.edge == "top"

    work = tempfile.mkdtemp()
    service_log = os.path.join(work, "service.log")
    agent_log = os.path.join(work, "agent.log")
    events = os.path.join(work, "events")
    # The first balloon goes after 5 s; time enough then for the click before the second.
    with open(events, "w") as f:
        f.write("display_message Connected to the service\n#sleep 9\n")
        f.write("display_message Backup finished: 1,204 files (3.2 GB) are safe\n" if at_top
                else "[SERVICE]updateAvailable\n")
    service = subprocess.Popen(
        [sys.executable, args.service, "--port", "9560", "--log", service_log,
         "--events", events], stdout=subprocess.DEVNULL)
    wait_for(lambda: os.path.exists(service_log), 5)
    with open(agent_log, "w") as log:
        agent = subprocess.Popen([args.agent], stdout=log, stderr=log)
    try:
        bus = dbus.SessionBus()
        items = wait_for(lambda: registered_items(bus), 10)
        if not check(len(items) == 1, "one item registered with the panel, got %r" % items):
            return 1
        item = bus.get_object(*item_address(items[0], bus))
        first = Shot()
        width, height = first.width, first.height
        # The panel's rows left out: only balloons are white on the desktop.
        rows = (PANEL_HEIGHT, height) if at_top else (0, height - PANEL_HEIGHT)

        def balloon(name, click=None):
            """The balloon's white box once it shows, checked against where it should be."""
            box = wait_for(lambda: white_box(Shot(), *rows), 15, step=0.5)
            if args.shots:
                subprocess.run(["grim", os.path.join(args.shots, name)], check=True)
            if not check(box is not None, "%s: a balloon shows on the desktop" % name):
                return None
            left, top, right, bottom = box
            print("%s: balloon's border from (%d, %d) to (%d, %d) on a %d x %d desktop"
                  % (name, left, top, right, bottom, width, height))
            check(right >= width - 3, "%s: reaches the right edge, right at %d" % (name, right))
            check(right - left > 200, "%s: a balloon's width, %d" % (name, right - left))
            # The border's outermost row towards the panel: the arrow's tip at the click, or
            # with no click the body's edge, just clear of the panel.
            shot = Shot()
            edge_row = top if at_top or not click else bottom
            xs = [x for x in range(left, right + 1) if min(shot.rgb(x, edge_row)) >= 250]
            if click:
                check(xs and max(xs) - min(xs) <= 6 and abs(sum(xs) / len(xs) - click[0]) <= 3,
                      "%s: the arrow points at the click at x %d, tip at %r"
                      % (name, click[0], xs))
            else:
                check(xs and max(xs) - min(xs) > 100,
                      "%s: no arrow, the edge nearest the panel %d px wide"
                      % (name, max(xs) - min(xs) if xs else 0))
            # Before any click the panel's side is unknown too: sway tells X clients of no
            # room kept for panels. The balloon then hangs in the top-right corner, clear of
            # a top panel, whichever edge waybar is on.
            if at_top or not click:
                # Just below the panel (the tip or the body 5 beyond it), in the top half.
                check(PANEL_HEIGHT <= top <= PANEL_HEIGHT + DISTANCE + 3,
                      "%s: hangs just below the top panel, top at %d" % (name, top))
                check(bottom < height // 2, "%s: stays in the top half, bottom at %d"
                      % (name, bottom))
            else:
                check(height - PANEL_HEIGHT - DISTANCE - 4 <= bottom < height - PANEL_HEIGHT,
                      "%s: stands just above the bottom panel, bottom at %d" % (name, bottom))
                check(top > height // 2, "%s: stays in the bottom half, top at %d" % (name, top))
            return box

        balloon("balloon-sway-%s-first.png" % args.edge)
        wait_for(lambda: white_box(Shot(), *rows) is None, 10, step=0.5)
        # A click on the icon at the panel's right end, in the panel's middle, screen
        # coordinates.
        click = (width - 10, PANEL_HEIGHT // 2 if at_top else height - PANEL_HEIGHT // 2)
        item.Activate(click[0], click[1], dbus_interface=ITEM)
        balloon("balloon-sway-%s.png" % args.edge, click)
        check(agent.poll() is None, "the agent still runs")
    finally:
        agent.terminate()
        try:
            agent.wait(10)
        except subprocess.TimeoutExpired:
            agent.kill()
        service.send_signal(signal.SIGTERM)
        service.wait(10)
    if failures:
        with open(agent_log, encoding="utf-8", errors="replace") as f:
            print("agent log:\n" + f.read(), file=sys.stderr)
    return report()


if __name__ == "__main__":
    sys.exit(main())
