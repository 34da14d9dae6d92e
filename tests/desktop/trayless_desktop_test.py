#!/usr/bin/env python3
"""The agent on a desktop with no tray: its balloons as the desktop's notifications, the
desktop's do-not-disturb, and its application entry.

Runs inside a desktop harness (tests/support/with-x11-panel.sh with the panel never started,
tests/support/with-wayland-desktop.sh --no-extension, or any harness that gives DISPLAY, a
session bus and DESKTOP_PANEL_NAME) as the desktop's user, with the desktop's own
notification server (or the one --server starts). It reads what the agent sends the server
with dbus-monitor, clicks the offer's banner for real with xdotool (on the outer display,
DESKTOP_SCREEN_DISPLAY, where a compositor runs nested in one), and turns the desktop's
do-not-disturb on and off the way that desktop keeps it.

    trayless_desktop_test.py --agent BINARY --service local_service.py [--shots DIR]
                             [--server COMMAND]
                             [--banner-class CLASS [--click-from-corner DX,DY] | --banner-at X,Y]
                             [--entry FILE]

--banner-class: the X window class of the server's banners (xfce4-notifyd's "Xfce4-notifyd");
the offer's banner is clicked in its middle, or DX,DY from its bottom-right corner where the
server makes the default action a button (xfce4-notifyd: a click elsewhere dismisses).
--banner-at: where the banner is clicked, for a server that draws banners inside the
desktop's own window (GNOME Shell). Without either there is no real click.
--entry: the application entry's file: put in the user's applications, it is found by
name in GNOME's overview search and opened with Enter, which opens the agent's menu.
Exit status 0 when every check holds, 1 with the failed checks on standard error, 77 when
python3-dbus is missing.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sni_panel import check, dbus, wait_for  # noqa: E402
from sni_desktop_test import Desktop, restart_service, run  # noqa: E402
from x11_panel_test import on_screen  # noqa: E402

PANEL = os.environ.get("DESKTOP_PANEL_NAME", "")
APP_ID = "org.corrimont.CorrimontMenulet"
OFFER = "New update available for Skelvane Dede! To apply this update click here."
NOTIFICATIONS = "org.freedesktop.Notifications"


# --- the desktop's do-not-disturb, where each desktop keeps it ----------------------------

class DoNotDisturb:
    def __init__(self, bus):
        self.bus = bus
        self.cookie = None

    def set(self, on):
        if PANEL == "xfce":
            subprocess.run(["xfconf-query", "-c", "xfce4-notifyd", "-p", "/do-not-disturb", "-n",
                            "-t", "bool", "-s", "true" if on else "false"], check=True)
        elif PANEL.startswith("gnome"):
            subprocess.run(["gsettings", "set", "org.gnome.desktop.notifications",
                            "show-banners", "false" if on else "true"], check=True)
        elif PANEL == "plasma":
            # Plasma's own switch: an inhibition held on the server's bus.
            server = self.bus.get_object(NOTIFICATIONS, "/org/freedesktop/Notifications")
            if on:
                self.cookie = server.Inhibit("org.kde.plasmashell", "test", {},
                                             dbus_interface=NOTIFICATIONS)
            elif self.cookie is not None:
                server.UnInhibit(self.cookie, dbus_interface=NOTIFICATIONS)
                self.cookie = None
        else:
            raise SystemExit("no do-not-disturb switch known for %r" % PANEL)


# --- what reaches the notification server ------------------------------------------------

class Monitor:
    """The Notify calls on the session bus, read by dbus-monitor."""

    def __init__(self, work):
        self.path = os.path.join(work, "notify.log")
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='%s',member='Notify'" % NOTIFICATIONS],
            stdout=open(self.path, "w"), stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def calls(self):
        """Each Notify call's text, in order: those to the service's name, which the agent
        makes (GNOME's service passes each on to the shell with a call of its own)."""
        with open(self.path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        return [c for c in text.split("method call")[1:]
                if "member=Notify" in c and "destination=%s " % NOTIFICATIONS in c]

    def with_text(self, needle):
        return [c for c in self.calls() if needle in c]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)


def banners(window_class):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", window_class],
                         capture_output=True, text=True).stdout
    return out.split()


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def shoot(args, name):
    if args.shots:
        on_screen(["import", "-silent", "-window", "root",
                   os.path.join(args.shots, "trayless-%s-%s.png" % (PANEL, name))])


def agent_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "CorrimontMenulet"],
                         capture_output=True, text=True).stdout
    return out.split()


ENTRY_SETTLE = 10


def install_entry(desktop):
    """The application entry in the user's applications, as the package puts it in the
    system's, so that the desktop finds it by name."""
    # With this build's program in its Exec lines: a desktop drops an entry whose program is
    # not there.
    apps = os.path.expanduser("~/.local/share/applications")
    os.makedirs(apps, exist_ok=True)
    with open(desktop.args.entry, encoding="utf-8") as f:
        text = re.sub(r"^Exec=\S+", "Exec=" + desktop.args.agent, f.read(), flags=re.M)
    with open(os.path.join(apps, os.path.basename(desktop.args.entry)), "w",
              encoding="utf-8") as f:
        f.write(text)
    desktop.entry_written = time.monotonic()


def check_menu(desktop, shoot):
    """The application entry opens the status menu, and a keyboard-only user works it: a
    start by hand opens it and Escape leaves it; the entry's activation opens it again and
    Down, Return choose Back Up Now (the first command is current, no update offer
    showing); a click elsewhere closes it; on GNOME on Wayland, it is still there and
    takes keys after a trip to the overview. The agent's windows are the menu and, where the
    display server gives the menu no keyboard of its own, the window that takes it for the
    menu. shoot(NAME) takes a screenshot. Returns a function giving how many backups the
    service was asked for since the start."""
    backups = lambda: sum("gotobackup" in line for line in desktop.service_lines())  # noqa: E731
    before = backups()
    # From a terminal (script(1) gives it one), as a user starts it by hand.
    second = subprocess.run(["script", "-qec", desktop.args.agent, "/dev/null"],
                            capture_output=True, text=True, timeout=20)
    check(second.returncode == 0, "a second start ends with 0")
    check("already runs" in second.stdout, "and says so: %r" % second.stdout)
    check(wait_for(agent_windows, 5), "the running agent's menu opens")
    time.sleep(1)  # a compositing desktop draws it a moment after it maps
    shoot("menu")
    on_screen(["xdotool", "key", "Escape"])
    check(wait_for(lambda: not agent_windows(), 5), "Escape closes it")
    check(backups() == before, "with no command chosen")

    app = desktop.bus.get_object(APP_ID, "/" + APP_ID.replace(".", "/"))
    activate = lambda: app.Activate({}, dbus_interface="org.freedesktop.Application")  # noqa: E731
    activate()
    check(wait_for(agent_windows, 5), "the entry's activation opens it")
    time.sleep(1)
    shoot("menu-activated")
    on_screen(["xdotool", "key", "Down", "Return"])
    check(wait_for(lambda: backups() == before + 1, 10), "Down and Return chose Back Up Now")
    check(wait_for(lambda: not agent_windows(), 5), "and the menu closed")

    activate()
    check(wait_for(agent_windows, 5), "it opens once more")
    time.sleep(1)
    # Left of the menu, below a top panel and above a bottom one.
    on_screen(["xdotool", "mousemove", "300", "500", "click", "1"], check=True)
    check(wait_for(lambda: not agent_windows(), 5), "a click elsewhere closes it")
    shoot("menu-closed")
    check(backups() == before + 1, "with no command chosen")

    if PANEL == "gnome-wayland-bare":
        # The shell's overview (the Super key) hides the menu without taking the focus from
        # the agent's window: back from it, the menu is there and takes keys again. (One
        # left under the overview closes itself after a minute with no key or pointer.)
        activate()
        check(wait_for(agent_windows, 5), "it opens before the overview")
        time.sleep(1)
        on_screen(["xdotool", "key", "super"])
        time.sleep(1.5)
        shoot("menu-overview")
        on_screen(["xdotool", "key", "Escape"])
        time.sleep(1.5)
        check(agent_windows(), "back from the overview, the menu is still open")
        on_screen(["xdotool", "key", "Escape"])
        check(wait_for(lambda: not agent_windows(), 5), "and Escape closes it")
        check(backups() == before + 1, "with no command chosen")

    if getattr(desktop.args, "entry", None):
        # As a keyboard-only user finds it: the overview's search, the entry's name, Enter.
        # The shell activates the entry over the bus with its startup notification. It reads
        # its entries again some seconds after one comes (a folder made after it started
        # is looked at every few seconds): not found yet, the search is made again.
        time.sleep(max(0, ENTRY_SETTLE - (time.monotonic() - desktop.entry_written)))
        opened = []
        for _ in range(3):
            on_screen(["xdotool", "key", "super"])
            time.sleep(1.5)
            on_screen(["xdotool", "type", "--delay", "100", "Skelvane"])
            time.sleep(2)
            shoot("entry-search")
            on_screen(["xdotool", "key", "Return"])
            opened = wait_for(agent_windows, 5)
            if opened:
                break
            on_screen(["xdotool", "key", "Escape", "Escape"])  # the search, the overview
            time.sleep(5)
        check(opened, "the entry found in the search opens the menu")
        time.sleep(1.5)
        shoot("menu-from-search")
        on_screen(["xdotool", "key", "Escape"])
        check(wait_for(lambda: not agent_windows(), 5), "and Escape closes it")
    return backups


def scenario(desktop):
    args = desktop.args
    dnd = DoNotDisturb(desktop.bus)
    dnd.set(False)
    monitor = Monitor(desktop.work)
    try:
        run_scenario(desktop, args, dnd, monitor)
    finally:
        monitor.stop()
        try:
            dnd.set(False)
        except (subprocess.CalledProcessError, dbus.DBusException):
            pass


def run_scenario(desktop, args, dnd, monitor):
    started = time.monotonic()
    if args.entry:
        install_entry(desktop)
    desktop.start_service("display_message Backup finished\n")
    desktop.start_agent()
    opens = lambda: desktop.service_lines().count("stream open")  # noqa: E731
    served = lambda line: any(line in seen for seen in desktop.service_lines())  # noqa: E731
    check(wait_for(lambda: opens() == 1, 10), "the agent connects")

    # A plain message: a notification of the product's, filed under its entry.
    sent = wait_for(lambda: monitor.with_text("Backup finished"), 10)
    sent_at = time.monotonic()
    check(sent, "the message went to the notification server")
    if sent:
        check('string "Skelvane Dede"' in sent[0], "sent as Skelvane Dede")
        check('string "%s"' % APP_ID in sent[0], "with the entry's name as desktop-entry")
    check(not agent_windows(), "no balloon window of the agent's own")
    if args.banner_class:
        check(wait_for(lambda: banners(args.banner_class), 5), "the server shows the banner")
        shoot(args, "message")

    backups = check_menu(desktop, lambda name: shoot(args, name))

    # The update offer: the banner's click answers it. After the message's balloon time, as a
    # text that comes while a balloon is open is dropped.
    time.sleep(max(0, 6 - (time.monotonic() - sent_at)))
    earlier = banners(args.banner_class) if args.banner_class else []
    restart_service(desktop, "[SERVICE]updateAvailable\n")
    check(wait_for(lambda: opens() == 2, 30), "the agent reconnects")
    check(wait_for(lambda: monitor.with_text(OFFER), 10), "the offer went to the server")
    click = None
    if args.banner_class:
        new = lambda: [b for b in banners(args.banner_class) if b not in earlier]  # noqa: E731
        shown = wait_for(new, 10)
        check(shown, "the offer's banner shows")
        if shown:
            x, y, w, h = geometry(shown[-1])
            click = (x + w // 2, y + h // 2)
            if args.click_from_corner:
                dx, dy = (int(v) for v in args.click_from_corner.split(","))
                click = (x + w + dx, y + h + dy)
    elif args.banner_at:
        time.sleep(1.5)  # the banner slides in
        click = tuple(int(v) for v in args.banner_at.split(","))
    if click:
        shoot(args, "offer")
        on_screen(["xdotool", "mousemove", str(click[0]), str(click[1]), "click", "1"],
                  check=True)
        check(wait_for(lambda: served("[TRAY]userRequiresUpdate"), 10),
              "the click answered the offer: %r" % desktop.service_lines()[-5:])

    # Do-not-disturb: a message is filed quietly, the offer waits for its end.
    dnd.set(True)
    time.sleep(1)
    # Only a banner that comes now counts: the first message's may still be on its way out (the
    # server holds a banner's time while the pointer rests on it, as it may after the click).
    earlier = banners(args.banner_class) if args.banner_class else []
    restart_service(desktop, "display_message Filed quietly\n")
    check(wait_for(lambda: opens() == 3, 30), "the agent reconnects")
    check(wait_for(lambda: monitor.with_text("Filed quietly"), 10),
          "the message still went to the server, which files it")
    if args.banner_class:
        time.sleep(1)
        popped = [b for b in banners(args.banner_class) if b not in earlier]
        check(not popped, "no banner pops up")
        if popped:
            shoot(args, "do-not-disturb")
    restart_service(desktop, "[SERVICE]updateAvailable\n")
    check(wait_for(lambda: opens() == 4, 30), "the agent reconnects")
    time.sleep(3)
    check(len(monitor.with_text(OFFER)) == 1, "the offer waits while do-not-disturb is on")
    check(not agent_windows(), "no balloon window either")
    dnd.set(False)
    check(wait_for(lambda: len(monitor.with_text(OFFER)) == 2, 10),
          "the offer shows once do-not-disturb is off")

    # The entry's actions run the menu's commands.
    app = desktop.bus.get_object(APP_ID, "/" + APP_ID.replace(".", "/"))
    app.ActivateAction("back-up-now", [], {}, dbus_interface="org.freedesktop.Application")
    check(wait_for(lambda: backups() == 2, 10), "the entry's Back Up Now reached the service")

    # Once, 30 s after the start: where the commands are.
    told = lambda: monitor.with_text("panel with a system tray")  # noqa: E731
    check(wait_for(told, max(1, 45 - (time.monotonic() - started))),
          "the session was told that the icon needs a tray")
    time.sleep(31)
    check(len(told()) == 1, "once")
    check(desktop.agent.poll() is None, "the agent still runs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("--server", help="the notification server to start")
    parser.add_argument("--banner-class")
    parser.add_argument("--banner-at")
    parser.add_argument("--click-from-corner")
    parser.add_argument("--entry", help="the application entry's file, to open from the "
                        "overview's search (GNOME)")
    args = parser.parse_args()
    if args.server and not os.access(args.server.split()[0], os.X_OK):
        print("SKIP: %s is not installed (see scripts/setup.sh)" % args.server, file=sys.stderr)
        return 77
    server = subprocess.Popen(args.server.split()) if args.server else None
    if server:
        bus = dbus.SessionBus()
        wait_for(lambda: bus.name_has_owner(NOTIFICATIONS), 10)
    try:
        return run(Desktop(args), scenario)
    finally:
        if server:
            server.terminate()
            server.wait(5)


if __name__ == "__main__":
    sys.exit(main())
