#!/usr/bin/env python3
"""The agent on a Wayland desktop whose panel is a StatusNotifierItem host.

Runs inside tests/support/with-sway-desktop.sh (sway headless, waybar's tray, a private
session bus) as the desktop's user. It starts the local service stand-in and the agent,
then acts as the panel does over D-Bus: reads the watcher's items and the item's
properties, calls Activate, asks the menu AboutToShow/GetLayout and sends its Events.

    sni_desktop_test.py --agent BINARY --service local_service.py [--shots DIR] SCENARIO

SCENARIO: menu, click, late-panel, menu-mode. Exit status 0 when every check holds, 1 with
the failed checks on standard error, 77 when python3-dbus is missing.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.checks import check, wait_for  # noqa: E402
from desktop.screen import Shot  # noqa: E402
from desktop.session import Desktop, restart_service, run  # noqa: E402
from desktop.sni import MENU, Item, dbus, item_address  # noqa: E402
from desktop.sway import BACKGROUND, PANEL_HEIGHT, sway_windows  # noqa: E402

SETTINGS = "/Applications/SkelvanePlus.app/Contents/Resources/settings"
PRESENCE_FILE = SETTINGS + "/nookdir.path"


# --- scenarios ---------------------------------------------------------------------------

def scenario_menu(desktop):
    """Icon, tool tip and menu through the host; every action reaches the service; the
    synced-folder item follows the presence file as the menu is about to open."""
    desktop.start_service()
    desktop.start_agent()
    item = desktop.item()
    check(item.prop("ItemIsMenu"), "ItemIsMenu is true: the host shows the menu itself")
    tip = item.prop("ToolTip")
    check(str(tip[2]) == "Skelvane Dede", "tool tip title, got %r" % str(tip[2]))
    check(len(item.prop("IconPixmap")) > 0, "the item has a picture")

    check(not item.about_to_show(), "nothing to update when nothing changed")
    item.event(0, "opened")
    check("Open Skelvane" not in item.labels(), "no synced-folder item without the file")
    item.event(0, "closed")

    os.makedirs(SETTINGS, exist_ok=True)
    open(PRESENCE_FILE, "w").close()
    check(item.about_to_show(), "AboutToShow reports the change the presence check made")
    item.event(0, "opened")
    labels = item.labels()
    check(labels[:1] == ["Open Skelvane"], "synced-folder item first, got %r" % labels)
    item.event(0, "closed")

    commands = [("Open Skelvane Dede", "gotostatus"), ("Back Up Now", "gotobackup"),
                ("Restore Files…", "gotorestore"), ("Settings…", "gotosettings"),
                ("Online Help", "gotosupport"), ("Live Support", "gotokvmessage"),
                ("About Skelvane Dede", "gotoabout")]
    for label, command in commands:
        item.about_to_show()
        item.event(0, "opened")
        item.event(item.id_of(label), "clicked")
        item.event(0, "closed")
        check(wait_for(lambda: "command " + command in desktop.service_lines(), 10),
              "%r sends %s" % (label, command))

    os.remove(PRESENCE_FILE)
    check(item.about_to_show(), "AboutToShow reports the item's removal")
    check("Open Skelvane" not in item.labels(), "synced-folder item gone with the file")
    item.event(0, "closed")


def scenario_click(desktop):
    """A left click on the icon (the host's Activate) puts no window over the desktop."""
    desktop.start_service()
    desktop.start_agent()
    item = desktop.item()
    before = sway_windows()
    for method in ("Activate", "ContextMenu", "SecondaryActivate"):
        item.call(method, 1270, 13)
    time.sleep(1.5)  # a window would show now: a time without one is the check
    check(sway_windows() == before, "no new window in sway's tree after the clicks")
    covered = covered_spots(desktop)
    check(not covered, "the desktop below the panel is untouched, %d spots covered (first %r)"
          % (len(covered), covered[:3]))
    if desktop.args.shots:
        subprocess.run(["grim", os.path.join(desktop.args.shots, "sni-click.png")], check=True)
    check(desktop.agent.poll() is None, "the agent still runs")


def scenario_late_panel(desktop):
    """The icon appears when the panel starts after the agent and after a panel restart;
    with no panel at all the agent says so once and keeps its service connection."""
    desktop.start_service()
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 10),
          "the agent connects to the service with no tray host")
    desktop.panel("start")
    check(wait_for(desktop.registered_items, 5), "the icon appears once the panel starts")
    desktop.panel("restart")
    check(wait_for(desktop.registered_items, 5), "the icon appears again after a restart")
    desktop.item()
    check(desktop.agent_output().count("no tray host") == 1,
          "the missing tray said once in the log:\n" + desktop.agent_output())


def stream_opens(desktop):
    return desktop.service_lines().count("stream open")


def covered_spots(desktop):
    """Points below the panel where the screen is not the bare desktop."""
    shot = Shot()
    return [(x, y) for y in range(PANEL_HEIGHT + 4, shot.height, 4)
            for x in range(0, shot.width, 4) if shot.rgb(x, y) != BACKGROUND]


def scenario_menu_mode(desktop):
    """A host that opens the menu and never closes it cannot hold back the agent's default
    mode for ever: the stream reconnect and the balloon it brings wait for the host leaving
    the bus, or at the latest for a minute of silence."""
    desktop.start_service()
    desktop.start_agent()
    desktop.item()
    check(wait_for(lambda: stream_opens(desktop) == 1, 10), "first stream")

    # A panel connection that opens the menu and leaves the bus.
    host = dbus.bus.BusConnection(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    name, path = item_address(desktop.registered_items()[0], desktop.bus)
    menu = host.get_object(name, str(Item(desktop.bus, name, path).prop("Menu")))
    menu.AboutToShow(0, dbus_interface=MENU)
    menu.Event(0, "opened", dbus.String("", variant_level=1), 0, dbus_interface=MENU)
    restart_service(desktop)
    time.sleep(3)  # a reconnect would come now: a time without one is the check
    check(stream_opens(desktop) == 1, "no reconnect while the menu is open")
    host.close()
    check(wait_for(lambda: stream_opens(desktop) == 2, 10),
          "the stream reconnects once the host has left the bus")

    # The panel stays but never says "closed".
    item = desktop.item()
    item.about_to_show()
    item.event(0, "opened")
    opened = time.monotonic()
    restart_service(desktop, "display_message held back by an open menu\n")
    # As long as the agent must hold back: a time without a reconnect is the check.
    time.sleep(20)
    check(stream_opens(desktop) == 2, "no reconnect while the menu is open")
    check(not covered_spots(desktop), "no balloon while the menu is open")
    check(wait_for(lambda: stream_opens(desktop) == 3, 60 + 15 - (time.monotonic() - opened)),
          "the stream reconnects at the latest a minute after the last menu event")
    check(wait_for(lambda: covered_spots(desktop), 4, step=0.3),
          "the balloon shows once the menu mode has ended")
    check(desktop.agent.poll() is None, "the agent still runs")


SCENARIOS = {"menu": scenario_menu, "click": scenario_click,
             "late-panel": scenario_late_panel, "menu-mode": scenario_menu_mode}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    return run(Desktop(args), SCENARIOS[args.scenario])


if __name__ == "__main__":
    sys.exit(main())
