#!/usr/bin/env python3
"""The agent's own menu chosen from by a tap: a pointer that jumps onto "Back Up Now" and
clicks there with no motion in between (a touch screen, or `xdotool mousemove X Y click 1`
in one go), as against a pointer that moves there first.

Runs inside tests/support/with-x11-panel.sh under a panel whose left click opens the
agent's own menu (lxqt-panel), as the desktop's user. It finds the icon and the row of
"Back Up Now" on screenshots (the menu's current row moved with the Down key), then opens
the menu with a click on the icon and taps the row, a few times: each tap must reach the
service and close the menu.

    menu_tap_test.py --agent BINARY --service local_service.py [--shots DIR] [--taps N]

Exit status 0 when every check holds, 1 with the failed checks on standard error, 77 when
python3-dbus is missing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.checks import check, wait_for  # noqa: E402
from desktop.screen import (Shot, agent_windows, changed_cells, click, key, menus,  # noqa: E402
                            on_screen, pointer_away)
from desktop.session import Desktop, run  # noqa: E402


def open_menu(desktop, icon):
    """A left click on the icon; the agent's menu's region once it shows, or None."""
    pointer_away()
    before = Shot()
    click(icon, 1)
    found = wait_for(lambda: menus(before, Shot()), 5, step=0.3)
    time.sleep(0.5)
    return found[0] if found and len(found) == 1 else None


def row_of_second_command(desktop, icon):
    """The centre (x, y) of the menu's row that Down makes current from the first command:
    "Back Up Now" (after "Open Skelvane Dede" and a separator)."""
    region = open_menu(desktop, icon)
    if not check(region, "a left click opens the agent's menu"):
        return None
    x0, y0, x1, y1 = region
    first = Shot()
    key("Down")
    time.sleep(0.5)
    second = Shot()
    second.save("tap-row")
    key("Escape")
    # The rows whose highlight went or came: two bands, the lower one the new current row.
    rows = sorted({cy for _, cy in changed_cells(first, second, rows=range(y0, y1), cell=2)})
    bands = []
    for cy in rows:
        if bands and cy - bands[-1][-1] == 1:
            bands[-1].append(cy)
        else:
            bands.append([cy])
    if not check(len(bands) == 2, "Down moves the menu's highlight from one row to the next, "
                 "changed rows %r" % [(b[0] * 2, b[-1] * 2 + 1) for b in bands]):
        return None
    lower = bands[-1]
    return ((x0 + x1) // 2, lower[0] + lower[-1])


def tap(point):
    """The pointer jumps to point and clicks there, in one command: no motion in between."""
    x, y = point
    on_screen(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def scenario_taps(desktop, taps):
    pointer_away()
    desktop.start_service(reply="0")
    desktop.start_agent()
    icon = desktop.icon(10)
    if not check(icon, "the icon shows in the panel"):
        return
    row = row_of_second_command(desktop, icon)
    if not row:
        return
    print("icon at %r, \"Back Up Now\" at %r" % (icon, row))
    for n in range(1, taps + 1):
        if not check(open_menu(desktop, icon), "tap %d: the menu opens" % n):
            continue
        Shot().save("tap-%d-menu" % n)
        asked = desktop.service_lines().count("command gotobackup")
        tap(row)
        check(wait_for(lambda: desktop.service_lines().count("command gotobackup") > asked, 5),
              "tap %d: \"Back Up Now\" reaches the service, got %r"
              % (n, desktop.service_lines()[-4:]))
        check(wait_for(lambda: not agent_windows(desktop.agent), 5),
              "tap %d: the menu closes" % n)
        time.sleep(1)
    check(desktop.agent.poll() is None, "the agent still runs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("--taps", type=int, default=3)
    args = parser.parse_args()
    desktop = Desktop(args)
    return run(desktop, lambda d: scenario_taps(d, args.taps))


if __name__ == "__main__":
    sys.exit(main())
