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
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.checks import check, wait_for  # noqa: E402
from desktop.menus import check_entry_menu, install_entry, menu_windows  # noqa: E402
from desktop.notifications import NOTIFICATIONS, DoNotDisturb, Monitor  # noqa: E402
from desktop.offer import APP_ID, OFFER_TEXT  # noqa: E402
from desktop.screen import PANEL, class_windows, on_screen, window_geometry  # noqa: E402
from desktop.session import Desktop, restart_service, run  # noqa: E402
from desktop.sni import dbus  # noqa: E402


def shoot(args, name):
    if args.shots:
        on_screen(["import", "-silent", "-window", "root",
                   os.path.join(args.shots, "trayless-%s-%s.png" % (PANEL, name))])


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
    check(not menu_windows(), "no balloon window of the agent's own")
    if args.banner_class:
        check(wait_for(lambda: class_windows(args.banner_class), 5), "the server shows the banner")
        shoot(args, "message")

    backups = check_entry_menu(desktop, lambda name: shoot(args, name))

    # The update offer: the banner's click answers it. After the message's balloon time, as a
    # text that comes while a balloon is open is dropped.
    time.sleep(max(0, 6 - (time.monotonic() - sent_at)))
    earlier = class_windows(args.banner_class) if args.banner_class else []
    restart_service(desktop, "[SERVICE]updateAvailable\n")
    check(wait_for(lambda: opens() == 2, 30), "the agent reconnects")
    check(wait_for(lambda: monitor.with_text(OFFER_TEXT), 10), "the offer went to the server")
    click = None
    if args.banner_class:
        new = lambda: [b for b in class_windows(args.banner_class) if b not in earlier]  # noqa: E731
        shown = wait_for(new, 10)
        check(shown, "the offer's banner shows")
        if shown:
            x, y, w, h = window_geometry(shown[-1])
            click = (x + w // 2, y + h // 2)
            if args.click_from_corner:
                dx, dy = (int(v) for v in args.click_from_corner.split(","))
                click = (x + w + dx, y + h + dy)
    elif args.banner_at:
        # The banner slides in, drawn by the shell some time after the call that the monitor
        # saw: a still screen before it came would say nothing.
        time.sleep(1.5)
        click = tuple(int(v) for v in args.banner_at.split(","))
    if click:
        shoot(args, "offer")
        on_screen(["xdotool", "mousemove", str(click[0]), str(click[1]), "click", "1"],
                  check=True)
        check(wait_for(lambda: served("[TRAY]userRequiresUpdate"), 10),
              "the click answered the offer: %r" % desktop.service_lines()[-5:])

    # Do-not-disturb: a message is filed quietly, the offer waits for its end.
    dnd.set(True)
    time.sleep(1)  # the agent hears of it on a watch of its own, which nothing here reads
    # Only a banner that comes now counts: the first message's may still be on its way out (the
    # server holds a banner's time while the pointer rests on it, as it may after the click).
    earlier = class_windows(args.banner_class) if args.banner_class else []
    restart_service(desktop, "display_message Filed quietly\n")
    check(wait_for(lambda: opens() == 3, 30), "the agent reconnects")
    check(wait_for(lambda: monitor.with_text("Filed quietly"), 10),
          "the message still went to the server, which files it")
    if args.banner_class:
        time.sleep(1)  # a banner would pop up now: a time without one is the check
        popped = [b for b in class_windows(args.banner_class) if b not in earlier]
        check(not popped, "no banner pops up")
        if popped:
            shoot(args, "do-not-disturb")
    restart_service(desktop, "[SERVICE]updateAvailable\n")
    check(wait_for(lambda: opens() == 4, 30), "the agent reconnects")
    time.sleep(3)  # the offer would go now: a time without it is the check
    check(len(monitor.with_text(OFFER_TEXT)) == 1, "the offer waits while do-not-disturb is on")
    check(not menu_windows(), "no balloon window either")
    dnd.set(False)
    check(wait_for(lambda: len(monitor.with_text(OFFER_TEXT)) == 2, 10),
          "the offer shows once do-not-disturb is off")

    # The entry's actions run the menu's commands.
    app = desktop.bus.get_object(APP_ID, "/" + APP_ID.replace(".", "/"))
    app.ActivateAction("back-up-now", [], {}, dbus_interface="org.freedesktop.Application")
    check(wait_for(lambda: backups() == 2, 10), "the entry's Back Up Now reached the service")

    # Once, 30 s after the start: where the commands are.
    told = lambda: monitor.with_text("panel with a system tray")  # noqa: E731
    check(wait_for(told, max(1, 45 - (time.monotonic() - started))),
          "the session was told that the icon needs a tray")
    time.sleep(31)  # a second telling would come now: a time without one is the check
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
