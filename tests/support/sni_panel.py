"""What the desktop tests need to act as a StatusNotifierItem panel on the headless sway
desktop of with-sway-desktop.sh: the D-Bus names, the watcher's items, screenshots, and
the checks' bookkeeping. Importing it exits with 77 (a skip) when python3-dbus is missing.
"""

import subprocess
import sys

try:
    import dbus
except ImportError:
    print("SKIP: python3-dbus is not installed", file=sys.stderr)
    sys.exit(77)

from checks import check, failures, report, wait_for  # noqa: E402,F401 (for the tests)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"
PANEL_HEIGHT = 26  # waybar's, as with-sway-desktop.sh sets it
BACKGROUND = (0x40, 0x80, 0xC0)  # the desktop's colour in with-sway-desktop.sh


def registered_items(bus):
    """BUSNAME/PATH of the items the panel's watcher knows, or [] with no watcher."""
    try:
        watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
        return [str(i) for i in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                            dbus_interface=PROPS)]
    except dbus.DBusException:
        return []


def item_address(entry):
    """(bus name, object path) of an entry of RegisteredStatusNotifierItems: BUS/PATH, BUS@PATH
    (GNOME's extension) or BUS alone, which means the usual path."""
    at = entry.find("@/")
    if at > 0:
        return entry[:at], entry[at + 1:]
    name, _, path = entry.partition("/")
    return name, "/" + (path or "StatusNotifierItem")


def screenshot(path):
    """(width, height, RGB bytes) of the whole desktop."""
    subprocess.run(["grim", "-t", "ppm", path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    _magic, size, _maxval, pixels = data.split(b"\n", 3)  # P6, "W H", 255, RGB bytes
    width, height = map(int, size.split())
    return width, height, pixels
