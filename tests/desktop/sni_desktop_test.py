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
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sni_panel import (BACKGROUND, ITEM, MENU, PANEL_HEIGHT, PROPS, check, dbus,  # noqa: E402
                       failures, item_address, registered_items, report, screenshot,
                       wait_for)

SETTINGS = "/Applications/SkelvanePlus.app/Contents/Resources/settings"
PRESENCE_FILE = SETTINGS + "/nookdir.path"


class Desktop:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp()
        self.service_log = os.path.join(self.work, "service.log")
        self.agent_log = os.path.join(self.work, "agent.log")
        self.service = None
        self.agent = None
        self.bus = dbus.SessionBus()

    # The outside product's local service on port 9560, answering every command with reply
    # (1: handled).
    def start_service(self, events=None, reply="1"):
        command = [sys.executable, self.args.service, "--port", "9560", "--log", self.service_log,
                   "--reply", reply]
        if events:
            path = os.path.join(self.work, "events")
            with open(path, "w", encoding="utf-8") as f:
                f.write(events)
            command += ["--events", path]
        self.service = subprocess.Popen(command, stdout=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(self.service_log), 5)

    def stop_service(self):
        if self.service:
            self.service.send_signal(signal.SIGTERM)
            self.service.wait(10)
            self.service = None

    def service_lines(self):
        try:
            with open(self.service_log, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start_agent(self):
        with open(self.agent_log, "w") as log:
            self.agent = subprocess.Popen([self.args.agent], stdout=log, stderr=log)

    def agent_output(self):
        with open(self.agent_log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.agent:
            self.agent.terminate()
            try:
                self.agent.wait(10)
            except subprocess.TimeoutExpired:
                self.agent.kill()
        self.stop_service()

    def panel(self, command):
        subprocess.run([os.environ["SWAY_DESKTOP_PANEL"], command], check=True)

    def registered_items(self):
        return registered_items(self.bus)

    def item(self):
        items = wait_for(self.registered_items, 10)
        if not check(len(items) == 1, "one item registered with the panel, got %r" % items):
            raise SystemExit(report())
        return Item(self.bus, *item_address(items[0]))


class Item:
    def __init__(self, bus, name, path):
        self.object = bus.get_object(name, path)
        self.menu = bus.get_object(name, str(self.prop("Menu")))

    def prop(self, name):
        return self.object.Get(ITEM, name, dbus_interface=PROPS)

    def call(self, method, *args):
        return getattr(self.object, method)(*args, dbus_interface=ITEM)

    def about_to_show(self):
        return bool(self.menu.AboutToShow(0, dbus_interface=MENU))

    def event(self, item_id, event_id):
        self.menu.Event(item_id, event_id, dbus.String("", variant_level=1), 0,
                        dbus_interface=MENU)

    # [(id, properties)] of the menu's top level, in order.
    def layout(self):
        _, root = self.menu.GetLayout(0, -1, [], dbus_interface=MENU)
        return [(int(child[0]), dict(child[1])) for child in root[2]]

    def labels(self):
        return [str(p.get("label", "-")) for _, p in self.layout()]

    def id_of(self, label):
        return next(i for i, p in self.layout() if p.get("label") == label)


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


def sway_windows():
    tree = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True,
                          check=True).stdout
    return tree.count('"pid":')


def scenario_click(desktop):
    """A left click on the icon (the host's Activate) puts no window over the desktop."""
    desktop.start_service()
    desktop.start_agent()
    item = desktop.item()
    before = sway_windows()
    for method in ("Activate", "ContextMenu", "SecondaryActivate"):
        item.call(method, 1270, 13)
    time.sleep(1.5)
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


def restart_service(desktop, events=None):
    desktop.stop_service()
    desktop.start_service(events)


def covered_spots(desktop):
    """Points below the panel where the screen is not the bare desktop."""
    width, height, pixels = screenshot(os.path.join(desktop.work, "shot.ppm"))
    return [(x, y) for y in range(PANEL_HEIGHT + 4, height, 4) for x in range(0, width, 4)
            if tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3]) != BACKGROUND]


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
    name, path = item_address(desktop.registered_items()[0])
    menu = host.get_object(name, str(Item(desktop.bus, name, path).prop("Menu")))
    menu.AboutToShow(0, dbus_interface=MENU)
    menu.Event(0, "opened", dbus.String("", variant_level=1), 0, dbus_interface=MENU)
    restart_service(desktop)
    time.sleep(3)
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
    time.sleep(20)
    check(stream_opens(desktop) == 2, "no reconnect while the menu is open")
    check(not covered_spots(desktop), "no balloon while the menu is open")
    check(wait_for(lambda: stream_opens(desktop) == 3, 60 + 15 - (time.monotonic() - opened)),
          "the stream reconnects at the latest a minute after the last menu event")
    check(wait_for(lambda: covered_spots(desktop), 4, step=0.3),
          "the balloon shows once the menu mode has ended")
    check(desktop.agent.poll() is None, "the agent still runs")


def run(desktop, scenario):
    """Runs scenario on desktop and stops what it started; the exit status, with the agent's
    and the service's logs on standard error when a check failed."""
    try:
        scenario(desktop)
    finally:
        desktop.stop()
    if failures:
        print("agent log:\n" + desktop.agent_output(), file=sys.stderr)
        print("service log:\n" + "\n".join(desktop.service_lines()), file=sys.stderr)
    return report()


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
