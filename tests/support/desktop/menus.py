"""The agent's menu: the panel's on a click on the icon, a choice in it, and the application
entry's, worked with the keys alone."""

import os
import re
import subprocess
import time

from desktop.checks import check, wait_for
from desktop.offer import APP_ID
from desktop.screen import (PANEL, Shot, agent_windows, changed_cells, class_windows, click,
                            key, menus, on_screen, pointer_away, settled)
from desktop.sni import Item, item_address

MARKER = "/tmp/obackup.pid"  # left by "Back Up Now" when the service does not handle it
ENTRY_SETTLE = 10


def check_menu(desktop, icon, button, name):
    """A click on the icon opens one menu and nothing else; Escape closes it and leaves the
    desktop as it was."""
    what = ("left", "middle", "right")[button - 1] + " click"
    pointer_away()
    before = Shot()
    click(icon, button)
    opened = wait_for(lambda: menus(before, Shot()), 5, step=0.3)
    shot = settled()  # fully faded in
    shot.save(name)
    found = menus(before, shot)
    if check(opened and len(found) == 1, "%s opens one menu, got %r" % (what, found)):
        x0, y0, x1, y1 = found[0]
        check(abs((x0 + x1) / 2 - icon[0]) < 400, "%s: the menu by the icon, at %r"
              % (what, found[0]))
        stray = [w for w in agent_windows(desktop.agent)
                 if not (w[0] >= x0 - 16 and w[1] >= y0 - 16 and w[0] + w[2] <= x1 + 16
                         and w[1] + w[3] <= y1 + 16)]
        check(not stray, "%s: no window of the agent's but the menu, got %r" % (what, stray))
    key("Escape")
    pointer_away()
    check(wait_for(lambda: not changed_cells(before, Shot()), 5, step=0.3),
          "%s: the desktop as before once the menu is closed" % what)
    check(not agent_windows(desktop.agent), "%s: no window of the agent's left" % what)


def choose(desktop, icon, label):
    """Opens the panel's own menu with a right click and chooses label with the keyboard."""
    items = desktop.registered_items()
    if not check(items, "the item still registered with the panel"):
        return
    item = Item(desktop.bus, *item_address(items[0], desktop.bus))
    entries = [(i, p) for i, p in item.layout()
               if p.get("type") != "separator" and p.get("visible", True)
               and p.get("enabled", True)]
    labels = [str(p.get("label", "")) for _, p in entries]
    if not check(label in labels, "%r in the menu, got %r" % (label, labels)):
        return
    pointer_away()
    before = Shot()
    click(icon, 3)
    wait_for(lambda: menus(before, Shot()), 5, step=0.3)
    time.sleep(1)  # the menu takes the keyboard a moment after it shows; nothing tells when
    for _ in range(labels.index(label) + 1):
        key("Down")
        time.sleep(0.2)  # a menu takes one key at a time; nothing tells that it took one
    key("Return")


def check_choice(desktop, icon):
    """\"Back Up Now\" from the panel's menu reaches the service."""
    choose(desktop, icon, "Back Up Now")
    check(wait_for(lambda: "command gotobackup" in desktop.service_lines(), 5),
          "\"Back Up Now\" reaches the service, got %r" % desktop.service_lines())
    check(wait_for(lambda: os.path.exists(MARKER), 5), "its marker %s is left" % MARKER)


def menu_windows():
    """The agent's visible windows: with no tray, its menu and what takes the keys for it."""
    return class_windows("CorrimontMenulet")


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


def check_entry_menu(desktop, shoot):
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
    check(wait_for(menu_windows, 5), "the running agent's menu opens")
    # A compositing desktop draws it, and it takes the keyboard, a moment after it maps;
    # nothing tells when.
    time.sleep(1)
    shoot("menu")
    on_screen(["xdotool", "key", "Escape"])
    check(wait_for(lambda: not menu_windows(), 5), "Escape closes it")
    check(backups() == before, "with no command chosen")

    app = desktop.bus.get_object(APP_ID, "/" + APP_ID.replace(".", "/"))
    activate = lambda: app.Activate({}, dbus_interface="org.freedesktop.Application")  # noqa: E731
    activate()
    check(wait_for(menu_windows, 5), "the entry's activation opens it")
    time.sleep(1)  # the menu takes the keyboard a moment after it shows; nothing tells when
    shoot("menu-activated")
    on_screen(["xdotool", "key", "Down", "Return"])
    check(wait_for(lambda: backups() == before + 1, 10), "Down and Return chose Back Up Now")
    check(wait_for(lambda: not menu_windows(), 5), "and the menu closed")

    activate()
    check(wait_for(menu_windows, 5), "it opens once more")
    time.sleep(1)  # the menu takes the pointer a moment after it shows; nothing tells when
    # Left of the menu, below a top panel and above a bottom one.
    on_screen(["xdotool", "mousemove", "300", "500", "click", "1"], check=True)
    check(wait_for(lambda: not menu_windows(), 5), "a click elsewhere closes it")
    shoot("menu-closed")
    check(backups() == before + 1, "with no command chosen")

    if PANEL == "gnome-wayland-bare":
        # The shell's overview (the Super key) hides the menu without taking the focus from
        # the agent's window: back from it, the menu is there and takes keys again. (One
        # left under the overview closes itself after a minute with no key or pointer.)
        activate()
        check(wait_for(menu_windows, 5), "it opens before the overview")
        time.sleep(1)  # the menu takes the keyboard a moment after it shows; nothing tells when
        on_screen(["xdotool", "key", "super"])
        time.sleep(1.5)  # the overview opens; nothing tells when
        shoot("menu-overview")
        on_screen(["xdotool", "key", "Escape"])
        time.sleep(1.5)  # the overview closes; nothing tells when
        check(menu_windows(), "back from the overview, the menu is still open")
        on_screen(["xdotool", "key", "Escape"])
        check(wait_for(lambda: not menu_windows(), 5), "and Escape closes it")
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
            time.sleep(1.5)  # the overview opens; nothing tells when
            on_screen(["xdotool", "type", "--delay", "100", "Skelvane"])
            time.sleep(2)  # the search lists what matches; nothing tells when
            shoot("entry-search")
            on_screen(["xdotool", "key", "Return"])
            opened = wait_for(menu_windows, 5)
            if opened:
                break
            on_screen(["xdotool", "key", "Escape", "Escape"])  # the search, the overview
            time.sleep(5)  # the shell reads its entries again; nothing tells when
        check(opened, "the entry found in the search opens the menu")
        time.sleep(1.5)  # the menu shows and takes the keyboard; nothing tells when
        shoot("menu-from-search")
        on_screen(["xdotool", "key", "Escape"])
        check(wait_for(lambda: not menu_windows(), 5), "and Escape closes it")
    return backups
