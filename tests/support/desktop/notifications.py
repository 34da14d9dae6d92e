"""The desktop's notification server: what reaches it, and its do-not-disturb, where each
desktop keeps it."""

import os
import subprocess

from desktop.checks import wait_for
from desktop.screen import PANEL

NOTIFICATIONS = "org.freedesktop.Notifications"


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


class Monitor:
    """The Notify calls on the session bus, read by dbus-monitor."""

    def __init__(self, work):
        self.path = os.path.join(work, "notify.log")
        self.process = subprocess.Popen(
            ["dbus-monitor", "--session",
             "type='method_call',interface='%s',member='Notify'" % NOTIFICATIONS],
            stdout=open(self.path, "w"), stderr=subprocess.DEVNULL)
        # Listening once the bus took it for a monitor: it drops its name then.
        wait_for(lambda: "member=NameLost" in self._text(), 5)

    def _text(self):
        with open(self.path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def calls(self):
        """Each Notify call's text, in order: those to the service's name, which the agent
        makes (GNOME's service passes each on to the shell with a call of its own)."""
        text = self._text()
        return [c for c in text.split("method call")[1:]
                if "member=Notify" in c and "destination=%s " % NOTIFICATIONS in c]

    def with_text(self, needle):
        return [c for c in self.calls() if needle in c]

    def stop(self):
        self.process.terminate()
        self.process.wait(5)
