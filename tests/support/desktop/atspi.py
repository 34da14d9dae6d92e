"""The AT-SPI accessibility bus for the tests that listen as a screen reader does: starting
it, and the end of such a test's main (skips, the bus, a work folder, the checks' report)."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

from desktop.checks import check, report, wait_for

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class BusDown(Exception):
    """The accessibility bus did not come up."""


def bus_name_owned(name):
    asked = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        capture_output=True, text=True)
    return asked.returncode == 0 and "boolean true" in asked.stdout


def start_registry():
    """The AT-SPI bus and registry for the session bus, of a launcher started here: the
    launcher; BusDown when the bus does not come up."""
    launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # Asked whether the name is taken, not for the address: that would have the session bus
    # start a launcher of its own.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and launcher.poll() is None:
        if bus_name_owned("org.a11y.Bus"):
            return launcher
        time.sleep(0.1)
    launcher.kill()
    launcher.wait()
    raise BusDown()


def accessibility_on():
    """The accessibility bus, started unless the desktop has it, with IsEnabled set; the
    launcher started here or None."""
    launcher = None
    if not bus_name_owned("org.a11y.Bus"):
        launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: bus_name_owned("org.a11y.Bus"), 10)
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set",
                    "string:org.a11y.Status", "string:IsEnabled", "variant:boolean:true"],
                   capture_output=True, check=True)
    return launcher


def run_listening(run, start_bus):
    """77 (a skip) where at-spi2-core or pyatspi is missing, 1 where start_bus() raises
    BusDown; else run(pyatspi, work) with a fresh work folder, and the checks' report.
    start_bus: the launcher it started, or None; stopped at the end."""
    if not os.access(BUS_LAUNCHER, os.X_OK):
        print("SKIP: at-spi2-core is not installed", file=sys.stderr)
        return 77
    if importlib.util.find_spec("pyatspi") is None:
        print("SKIP: python3-pyatspi is not installed", file=sys.stderr)
        return 77
    try:
        launcher = start_bus()
    except BusDown:
        check(False, "the AT-SPI bus starts")
        return 1
    import pyatspi  # connects to the accessibility bus, which is up now
    work = tempfile.mkdtemp()
    try:
        run(pyatspi, work)
    finally:
        if launcher is not None:
            launcher.terminate()
            launcher.wait()
        shutil.rmtree(work, ignore_errors=True)
    return report()
