#!/usr/bin/env python3
"""The agent in a real Wayland session, worked with real pointer clicks.

Runs inside tests/support/with-wayland-desktop.sh (GNOME Shell or KWin with plasmashell
nested in Xvfb, a private session bus) as the desktop's user. The agent runs as a session
app does, through XWayland. Screenshots and xdotool go to the outer display, where the
compositor's output is.

    wayland_desktop_test.py --agent BINARY --service local_service.py [--shots DIR] SCENARIO

SCENARIO, after DESKTOP_PANEL_NAME:
- gnome-wayland: the icon in the top bar; the extension's own menu on left and right
  clicks; balloons without an arrow before and after those clicks (the extension passes no
  position, XWayland's pointer is stale over the top bar); a middle click's
  SecondaryActivate(x, y) gives the icon's place, and the next balloon's arrow points at it;
  "Back Up Now" from the menu reaches the service.
- plasma-wayland: the icon in the bottom panel; balloons without an arrow before any left
  click and after a right click's menu; Plasma 5: a left click's Activate(x, y) gives the
  icon's place (Plasma then opens its own menu), and the next balloon's arrow points at it;
  Plasma 6: a left click opens the menu with no position (no arrow after it), a middle
  click's SecondaryActivate(x, y) gives the place; the application entry's menu (a start by
  hand, Activate) works with Escape, Down and Return, and closes on a click elsewhere.
- gnome-wayland-bare (no tray at all): the agent runs and talks to the service, with no
  icon and no balloon window (its messages go to the desktop's notifications).

Exit status 0 when every check holds, 1 with the failed checks on standard error, 77 when
python3-dbus is missing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.balloons import check_balloon  # noqa: E402
from desktop.checks import check, wait_for  # noqa: E402
from desktop.menus import check_choice, check_entry_menu, check_menu  # noqa: E402
from desktop.screen import Shot, click, key, pointer_away  # noqa: E402
from desktop.session import Desktop, restart_service, run  # noqa: E402

DESKTOP = os.environ.get("DESKTOP_PANEL_NAME", "")


def balloon_after(desktop, text, what, at_icon=None, shot_name=None):
    """A new stream from the service brings a balloon; checked as check_balloon does."""
    pointer_away()
    restart_service(desktop, "display_message %s\n" % text)
    return check_balloon(desktop, what, at_icon=at_icon, shot_name=shot_name)


def first_balloon_and_icon(desktop):
    """The agent's start: the first balloon has no arrow; the icon's centre once it shows."""
    pointer_away()
    desktop.start_service("display_message First balloon after the start\n", reply="0")
    desktop.start_agent()
    check_balloon(desktop, "first balloon after the start", shot_name="balloon-first")
    icon = desktop.icon(15)
    if check(icon, "the icon shows in the panel"):
        Shot().save("icon")
        print("icon at %r" % (icon,))
    return icon


def middle_click_gives_place(desktop, icon):
    """A middle click's SecondaryActivate(x, y): the next balloon's arrow points at the icon."""
    click(icon, 2)
    time.sleep(1)  # the host's SecondaryActivate reaches the agent; nothing here sees it
    key("Escape")
    balloon_after(desktop, "After a middle click", "balloon after a middle click",
                  at_icon=icon, shot_name="balloon-at-icon")


def scenario_gnome(desktop):
    icon = first_balloon_and_icon(desktop)
    if not icon:
        return
    check_menu(desktop, icon, 1, "menu-left")
    check_menu(desktop, icon, 3, "menu-right")
    balloon_after(desktop, "After the menus", "balloon after left and right clicks",
                  shot_name="balloon-after-menus")
    # A middle click: the extension calls SecondaryActivate with the click's place.
    middle_click_gives_place(desktop, icon)
    desktop.stop_service()
    desktop.start_service(reply="0")
    check_choice(desktop, icon)
    check(desktop.agent.poll() is None, "the agent still runs")


def scenario_plasma(desktop):
    icon = first_balloon_and_icon(desktop)
    if not icon:
        return
    check_menu(desktop, icon, 3, "menu-right")
    balloon_after(desktop, "After a right click", "balloon after a right click",
                  shot_name="balloon-after-right-click")
    if os.environ.get("KDE_SESSION_VERSION") == "5":
        # A left click: Activate(x, y), then Plasma's own menu.
        check_menu(desktop, icon, 1, "menu-left")
        balloon_after(desktop, "After a left click", "balloon after a left click", at_icon=icon,
                      shot_name="balloon-at-icon")
    else:
        # Plasma 6 takes the item at its word (ItemIsMenu): a left click opens the menu and
        # passes no position; a middle click's SecondaryActivate(x, y) gives it.
        check_menu(desktop, icon, 1, "menu-left")
        balloon_after(desktop, "After a left click", "balloon after a left click",
                      shot_name="balloon-after-left-click")
        middle_click_gives_place(desktop, icon)
    desktop.stop_service()
    desktop.start_service(reply="0")
    check_choice(desktop, icon)
    # The application entry's menu, worked with the keys as where there is no tray.
    check_entry_menu(desktop, lambda name: Shot().save("entry-" + name))
    check(desktop.agent.poll() is None, "the agent still runs")


def scenario_bare(desktop):
    pointer_away()
    desktop.start_service("display_message First message with no tray\n", reply="0")
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 15),
          "the agent connects to the service with no tray")
    # Its messages go to the desktop's notifications (trayless_desktop_test.py checks them):
    # no balloon of its own, and no icon anywhere in the top bar.
    check(not desktop.balloon(5), "no balloon window with no tray")
    Shot().save("no-tray")
    check(not desktop.icon(2), "no icon anywhere in the top bar")
    check(desktop.agent.poll() is None, "the agent still runs")


SCENARIOS = {"gnome-wayland": scenario_gnome, "plasma-wayland": scenario_plasma,
             "gnome-wayland-bare": scenario_bare}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    args = parser.parse_args()
    if DESKTOP not in SCENARIOS:
        print("no scenario for the desktop %r" % DESKTOP, file=sys.stderr)
        return 2
    desktop = Desktop(args)
    started = time.monotonic()
    status = run(desktop, SCENARIOS[DESKTOP])
    print("%s: %.0f s" % (DESKTOP, time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
