#!/usr/bin/env python3
"""The agent under a real X11 panel, worked with real pointer clicks.

Runs inside tests/support/with-x11-panel.sh (Xvfb, a private session bus, the panel) as the
desktop's user. It starts the local service stand-in and the agent, finds the agent's icon
in the panel on screenshots (the icon's blue), clicks it with xdotool and checks what the
screen shows: one menu, nothing left over the desktop, balloons at once, their arrow at
the icon where the agent knows where it is, and no arrow where it does not.

    x11_panel_test.py --agent BINARY --service local_service.py [--shots DIR]
                      [--starts N] SCENARIO

SCENARIO: clicks (icon, left and right click menus, a menu choice, balloons: no arrow
before any click, at the icon after the menu was shown), late (the icon after a late panel start and after a panel restart), starts (the
icon 5 s after each of N agent starts), dnd (the desktop's do-not-disturb: messages to its
notification service, the update offer held until it ends; desktops that
trayless_desktop_test.py can switch). Exit status 0 when every check holds, 1 with the
failed checks on standard error, 77 when python3-dbus is missing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.balloons import check_balloon  # noqa: E402
from desktop.checks import check, wait_for  # noqa: E402
from desktop.menus import check_choice, check_menu  # noqa: E402
from desktop.notifications import DoNotDisturb, Monitor  # noqa: E402
from desktop.offer import OFFER_TEXT  # noqa: E402
from desktop.screen import PANEL, Shot, find_icon, pointer_away, settled  # noqa: E402
from desktop.session import Desktop, restart_service, run  # noqa: E402


# --- scenarios ----------------------------------------------------------------------------

def scenario_clicks(desktop):
    """Icon, balloons and their arrow, menus on left and right clicks, a menu choice."""
    pointer_away()
    desktop.start_service("display_message First balloon after the start\n", reply="0")
    desktop.start_agent()
    # Before any click nothing tells where the icon is.
    if not check_balloon(desktop, "first balloon after the start", shot_name="balloon-first"):
        desktop.balloon(65)  # held back: out of the way of what follows
        wait_for(lambda: not desktop.balloon(0), 10)
    icon = desktop.icon(10)
    if not check(icon, "the icon shows in the panel"):
        return
    Shot().save("icon")
    print("icon at %r" % (icon,))

    check_menu(desktop, icon, 1, "menu-left")
    check_menu(desktop, icon, 3, "menu-right")

    pointer_away()
    restart_service(desktop, "display_message Balloon after the menu was closed\n")
    check(wait_for(lambda: desktop.service_lines().count("stream open") == 2, 10),
          "the stream opens again at once after the menu was closed")
    check_balloon(desktop, "balloon after the menu", at_icon=icon,
                  shot_name="balloon-at-icon")

    desktop.stop_service()
    desktop.start_service(reply="0")
    check_choice(desktop, icon)
    check(desktop.agent.poll() is None, "the agent still runs")


def scenario_late(desktop):
    """The icon after a late panel start and after a panel restart, and it stays."""
    desktop.start_service()
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 10),
          "the agent connects to the service with no panel")
    for step in ("start", "restart"):
        desktop.panel(step)
        started = time.monotonic()
        icon = desktop.icon(10)
        if check(icon, "the icon shows after the panel's %s" % step):
            print("icon %.1f s after the panel's %s" % (time.monotonic() - started, step))
            time.sleep(max(0, started + 10 - time.monotonic()))
            check(find_icon(Shot()), "the icon there 10 s after the panel's %s" % step)
    Shot().save("late")
    check(desktop.agent.poll() is None, "the agent still runs, ended with %r"
          % desktop.agent.poll())


def scenario_starts(desktop):
    """The icon is there 5 s after each agent start."""
    desktop.start_service()
    missing = []
    for start in range(desktop.args.starts):
        desktop.start_agent()
        time.sleep(5)
        if not (find_icon(Shot()) and desktop.registered_items()):
            missing.append(start)
            Shot().save("start-%d-no-icon" % start)
            missed = time.monotonic()
            late = wait_for(lambda: find_icon(Shot()), 30, step=0.5)
            print("start %d: no icon after 5 s%s; agent log:\n%s" % (
                start, ", it came %.0f s later" % (time.monotonic() - missed) if late else
                " nor 30 s later", desktop.agent_output()), file=sys.stderr)
        desktop.agent.terminate()
        desktop.agent.wait(10)
        wait_for(lambda: not find_icon(Shot()), 5, step=0.3)
    print("icon there 5 s after %d of %d starts" % (desktop.args.starts - len(missing), desktop.args.starts))
    check(not missing, "the icon 5 s after every start, missing after starts %r" % missing)
    desktop.agent = None


def scenario_dnd(desktop):
    """The desktop's do-not-disturb with a tray: a message goes to the notification service,
    which files it, with no balloon; the update offer waits and shows as a balloon when
    do-not-disturb ends."""
    pointer_away()
    desktop.start_service(reply="0")
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 10), "the agent connects")
    if not check(desktop.icon(15), "the icon shows in the panel"):
        return
    dnd = DoNotDisturb(desktop.bus)
    monitor = Monitor(desktop.work)
    try:
        dnd.set(True)
        time.sleep(1)  # the agent hears of it on a watch of its own, which nothing here reads
        restart_service(desktop, "display_message Filed quietly\n")
        check(wait_for(lambda: monitor.with_text("Filed quietly"), 10),
              "the message went to the notification service")
        check(not desktop.balloon(3), "no balloon while do-not-disturb is on")
        restart_service(desktop, "[SERVICE]updateAvailable\n")
        check(wait_for(lambda: desktop.service_lines().count("stream open") == 3, 30),
              "the agent reconnects")
        check(not desktop.balloon(4), "the offer waits while do-not-disturb is on")
        check(not monitor.with_text(OFFER_TEXT), "nor goes to the notification service")
        dnd.set(False)
        shown = desktop.balloon(10)
        check(shown, "the offer shows as a balloon once do-not-disturb is off")
        if shown:
            settled().save("dnd-offer")
    finally:
        monitor.stop()
        dnd.set(False)
    check(desktop.agent.poll() is None, "the agent still runs")


SCENARIOS = {"clicks": scenario_clicks, "late": scenario_late, "starts": scenario_starts,
             "dnd": scenario_dnd}
def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    desktop = Desktop(args)
    started = time.monotonic()
    status = run(desktop, SCENARIOS[args.scenario])
    print("%s %s: %.0f s" % (PANEL, args.scenario, time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
