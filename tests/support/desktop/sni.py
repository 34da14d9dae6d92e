"""Acting as a StatusNotifierItem panel over D-Bus: the names, the watcher's items, an item
and its menu. Importing it exits with 77 (a skip) when python3-dbus is missing."""

import sys

try:
    import dbus
except ImportError:
    print("SKIP: python3-dbus is not installed", file=sys.stderr)
    sys.exit(77)

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPS = "org.freedesktop.DBus.Properties"


def registered_items(bus):
    """BUSNAME/PATH of the items the panel's watcher knows, or [] with no watcher."""
    try:
        watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
        return [str(i) for i in watcher.Get(WATCHER, "RegisteredStatusNotifierItems",
                                            dbus_interface=PROPS)]
    except dbus.DBusException:
        return []


def item_address(entry, bus):
    """(bus name, object path) of an entry of RegisteredStatusNotifierItems: BUS/PATH, BUS@PATH
    (GNOME's extension up to 59), BUS alone, which means the usual path, or the bare PATH the
    item registered (GNOME's extension 66), whose owner only the bus can tell."""
    at = entry.find("@/")
    if at > 0:
        return entry[:at], entry[at + 1:]
    if entry.startswith("/"):
        return item_owner(bus, entry), entry
    name, _, path = entry.partition("/")
    return name, "/" + (path or "StatusNotifierItem")


def item_owner(bus, path):
    """The unique name of the connection that has an item at path, or "" with none."""
    names = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").ListNames(
        dbus_interface="org.freedesktop.DBus")
    for name in names:
        if not name.startswith(":"):
            continue
        try:
            bus.get_object(name, path, introspect=False).Get(ITEM, "Id", dbus_interface=PROPS,
                                                             timeout=2)
            return str(name)
        except dbus.DBusException:
            continue
    return ""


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
