#!/usr/bin/env python3
"""The agent under a real X11 panel, worked with real pointer clicks.

Runs inside tests/support/with-x11-panel.sh (Xvfb, a private session bus, the panel) as the
desktop's user. It starts the local service stand-in and the agent, finds the agent's icon
in the panel on screenshots (the icon's blue), clicks it with xdotool and checks what the
screen shows: one menu, nothing left over the desktop, balloons at once, their arrow at
the icon where the agent knows where it is, and no arrow where it does not.

    x11_panel_test.py --agent BINARY --service local_service.py [--shots DIR]
                      [--starts N] SCENARIO

SCENARIO: clicks (icon, left and right click menus, a menu choice, balloons: no arrow
before any click, at the icon after the menu was shown), late (the icon after a late panel start and after a panel restart), starts (the
icon 5 s after each of N agent starts), dnd (the desktop's do-not-disturb: messages to its
notification service, the update offer held until it ends; desktops that
trayless_desktop_test.py can switch). Exit status 0 when every check holds, 1 with the
failed checks on standard error, 77 when python3-dbus is missing.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from sni_panel import check, item_address, wait_for  # noqa: E402
from sni_desktop_test import Desktop, Item, restart_service, run  # noqa: E402

PANEL = os.environ.get("DESKTOP_PANEL_NAME", "")
EDGE = os.environ.get("DESKTOP_PANEL_EDGE", "top")
ICON_BLUE = (0x1F, 0x6F, 0xB2)  # the status image's body colour
MARKER = "/tmp/obackup.pid"  # left by "Back Up Now" when the service does not handle it
ARROW_SLACK = 4  # pixels between the arrow's tip and the icon's centre that still count
DISTANCE = 5  # from the panel's edge to the arrow's tip, or to a balloon without one
# Where the screen is: the display to take screenshots of and to send pointer and keys to.
# The agent's own windows are looked up on DISPLAY (XWayland, where a compositor runs nested
# in this one).
SCREEN = os.environ.get("DESKTOP_SCREEN_DISPLAY") or os.environ.get("DISPLAY", "")


def on_screen(command, **kwargs):
    """Runs an X tool on the screen's display."""
    return subprocess.run(command, env=dict(os.environ, DISPLAY=SCREEN), **kwargs)


# --- the screen ---------------------------------------------------------------------------

class Shot:
    """A screenshot of the whole X screen: width, height and RGB bytes."""

    def __init__(self):
        data = on_screen(["import", "-silent", "-window", "root", "-depth", "8", "ppm:-"],
                         capture_output=True, check=True).stdout
        fields = []
        at = 0
        while len(fields) < 4:  # P6, width, height, maxval, separated by white space
            while data[at:at + 1].isspace():
                at += 1
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[at:end])
            at = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[at + 1:]

    def row(self, y):
        return self.pixels[y * self.width * 3:(y + 1) * self.width * 3]

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def save(self, name):
        if not ARGS.shots:
            return
        prefix = "" if os.environ.get("DESKTOP_SCREEN_DISPLAY") else "x11-"
        path = os.path.join(ARGS.shots, "%s%s-%s.png" % (prefix, PANEL, name))
        header = b"P6\n%d %d\n255\n" % (self.width, self.height)
        subprocess.run(["convert", "ppm:-", path], input=header + self.pixels, check=True)


def work_area():
    """(top, bottom) of the screen less the panel's reserved area, from the window manager;
    the panel's strip is the rest."""
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True,
                         text=True).stdout
    try:
        x, y, w, h = (int(v) for v in out.split("=")[1].split(",")[:4])
        if h < 720:
            return y, y + h
    except (IndexError, ValueError):
        pass
    return (32, 720) if EDGE == "top" else (0, 720 - 44)


def strip_rows(shot):
    """The rows of the panel's strip."""
    top, bottom = work_area()
    return range(0, top) if EDGE == "top" else range(bottom, shot.height)


def near_blue(pixel):
    return sum(abs(a - b) for a, b in zip(pixel, ICON_BLUE)) < 60


def find_icon(shot):
    """Centre (x, y) of the agent's icon in the panel, or None: the largest patch of the
    icon's blue in the panel's strip, when it is icon-sized."""
    blue = set()
    for y in strip_rows(shot):
        row = shot.row(y)
        for x in range(shot.width):
            if near_blue(tuple(row[3 * x:3 * x + 3])):
                blue.add((x, y))
    patches = groups(blue, ((1, 0), (-1, 0), (0, 1), (0, -1)))
    best = max(patches, key=len, default=[])
    if len(best) < 30:
        return None
    xs = [x for x, _ in best]
    ys = [y for _, y in best]
    width, height = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    if not (8 <= width <= 64 and 8 <= height <= 64):
        return None
    return ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)


def changed_cells(before, after, rows=None, cell=8):
    """The cells (cx, cy) of cell x cell pixels outside the panel's strip where two shots
    differ (every second pixel looked at)."""
    strip = set(strip_rows(after))
    cells = set()
    for y in rows if rows is not None else range(after.height):
        if y in strip or before.row(y) == after.row(y):
            continue
        a, b = before.row(y), after.row(y)
        for x in range(0, after.width, 2):
            if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3]:
                cells.add((x // cell, y // cell))
    return cells


def groups(points, steps):
    """The connected groups of points, each point joined to those one of steps away."""
    points = set(points)
    found = []
    while points:
        todo = [points.pop()]
        group = []
        while todo:
            x, y = todo.pop()
            group.append((x, y))
            for dx, dy in steps:
                n = (x + dx, y + dy)
                if n in points:
                    points.remove(n)
                    todo.append(n)
        found.append(group)
    return found


def regions(cells, cell=8):
    """Bounding boxes (x0, y0, x1, y1) in pixels of the connected groups of cells."""
    boxes = []
    for group in groups(cells, [(dx, dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]):
        xs = [c[0] for c in group]
        ys = [c[1] for c in group]
        boxes.append((min(xs) * cell, min(ys) * cell, (max(xs) + 1) * cell, (max(ys) + 1) * cell))
    return boxes


def menus(before, after):
    """The menu-sized regions where the screen changed outside the panel."""
    return [b for b in regions(changed_cells(before, after))
            if b[2] - b[0] >= 64 and b[3] - b[1] >= 64]


def agent_windows(agent):
    """(x, y, width, height) of the agent's windows on screen."""
    ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(agent.pid),
                          "--name", ""], capture_output=True, text=True).stdout.split()
    windows = []
    for wid in ids:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                             capture_output=True, text=True).stdout
        geometry = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            w = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]),
                 int(geometry["HEIGHT"]))
        except (KeyError, ValueError):
            continue
        if w[2] > 1 and w[3] > 1:
            windows.append(w)
    return windows


def pointer_away():
    """The pointer over the bare desktop, where it opens and highlights nothing."""
    on_screen(["xdotool", "mousemove", "640", "400"], check=True)
    time.sleep(0.3)


def click(point, button):
    x, y = (round(v) for v in point)
    on_screen(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.3)
    on_screen(["xdotool", "click", str(button)], check=True)


def key(name):
    on_screen(["xdotool", "key", name], check=True)


# --- the desktop --------------------------------------------------------------------------

class PanelDesktop(Desktop):
    def panel(self, command):
        subprocess.run([os.environ["DESKTOP_PANEL"], command], check=True)

    def icon(self, seconds):
        """The icon's centre once it shows, or None."""
        return wait_for(lambda: find_icon(Shot()), seconds, step=0.5)

    def balloon(self, seconds):
        """The agent's window that shows a balloon, once there, or None."""
        def shown():
            found = [w for w in agent_windows(self.agent) if w[2] >= 60 and w[3] >= 30]
            return found[0] if found else None
        return wait_for(shown, seconds, step=0.2)


def arrow_tip(shown, gone, window):
    """(x, y, width) of the balloon's arrow tip: of the window's rows nearest the panel, the
    first where the shot with the balloon differs from the one after it went; x the middle
    of that row's changed pixels, width their spread."""
    x0, y0, w, h = window
    rows = range(y0, y0 + h) if EDGE == "top" else range(y0 + h - 1, y0 - 1, -1)
    for y in rows:
        a, b = shown.row(y), gone.row(y)
        xs = [x for x in range(max(x0, 0), min(x0 + w, shown.width))
              if a[3 * x:3 * x + 3] != b[3 * x:3 * x + 3]]
        if xs:
            return (min(xs) + max(xs)) / 2, y, max(xs) - min(xs) + 1
    return None, None, None


def check_balloon(desktop, what, at_icon=None, shot_name=None, seconds=5):
    """A balloon shows within seconds and goes by itself. at_icon: the icon's centre, where
    the agent knows where the icon is: the arrow's tip at the panel's edge, pointing there.
    None: it does not know: no arrow, the balloon in the tray's corner just clear of the
    panel. Returns whether it showed."""
    started = time.monotonic()
    window = desktop.balloon(seconds)
    if not check(window, "%s: a balloon within %d s" % (what, seconds)):
        return False
    print("%s: balloon after %.1f s at %r" % (what, time.monotonic() - started, window))
    # The last shot taken while it showed: a compositor may draw a new window a little late.
    shown = None
    deadline = time.monotonic() + 10
    while desktop.balloon(0) and time.monotonic() < deadline:
        time.sleep(0.5)
        shot = Shot()
        if desktop.balloon(0):
            shown = shot
    if shown and shot_name:
        shown.save(shot_name)
    if not check(shown and not desktop.balloon(0), "%s: the balloon goes by itself" % what):
        return True
    time.sleep(0.5)
    x, y, spread = arrow_tip(shown, Shot(), window)
    if not check(x is not None, "%s: the balloon seen on the screen" % what):
        return True
    top, bottom = work_area()
    edge = top if EDGE == "top" else bottom
    if at_icon:
        if check(spread <= 6, "%s: the balloon has an arrow, its tip a row of %r px"
                 % (what, spread)):
            check(abs(y - edge) <= 12, "%s: the arrow's tip at the panel's edge (y %d), at y %d"
                  % (what, edge, y))
            check(abs(x - at_icon[0]) <= ARROW_SLACK, "%s: the arrow's tip at the icon's centre"
                  " (x %.0f), at x %.0f" % (what, at_icon[0], x))
        return True
    # No arrow: the row nearest the panel is the body's edge, a balloon's width.
    if check(spread > 60, "%s: no arrow, the edge nearest the panel %r px wide, at x %.0f"
             % (what, spread, x)):
        check(abs(y - (edge + DISTANCE if EDGE == "top" else edge - DISTANCE - 1)) <= 4,
              "%s: just clear of the panel's edge (y %d), at y %d" % (what, edge, y))
        check(window[0] + window[2] >= shown.width - 4,
              "%s: in the tray's corner, right edge at %d" % (what, window[0] + window[2]))
    return True


def check_menu(desktop, icon, button, name):
    """A click on the icon opens one menu and nothing else; Escape closes it and leaves the
    desktop as it was."""
    what = ("left", "middle", "right")[button - 1] + " click"
    pointer_away()
    before = Shot()
    click(icon, button)
    opened = wait_for(lambda: menus(before, Shot()), 5, step=0.3)
    time.sleep(1)  # fully faded in
    shot = Shot()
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
    item = Item(desktop.bus, *item_address(items[0]))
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
    time.sleep(1)
    for _ in range(labels.index(label) + 1):
        key("Down")
        time.sleep(0.2)
    key("Return")


# --- scenarios ----------------------------------------------------------------------------

def scenario_clicks(desktop):
    """Icon, balloons and their arrow, menus on left and right clicks, a menu choice."""
    pointer_away()
    desktop.start_service("display_message First balloon after the start\n", reply="0")
    desktop.start_agent()
    # Before any click nothing tells where the icon is.
    if not check_balloon(desktop, "first balloon after the start", shot_name="balloon-first"):
        desktop.balloon(65)  # held back: out of the way of what follows
        wait_for(lambda: not desktop.balloon(0), 10)
    icon = desktop.icon(10)
    if not check(icon, "the icon shows in the panel"):
        return
    Shot().save("icon")
    print("icon at %r" % (icon,))

    check_menu(desktop, icon, 1, "menu-left")
    check_menu(desktop, icon, 3, "menu-right")

    pointer_away()
    restart_service(desktop, "display_message Balloon after the menu was closed\n")
    check(wait_for(lambda: desktop.service_lines().count("stream open") == 2, 10),
          "the stream opens again at once after the menu was closed")
    check_balloon(desktop, "balloon after the menu", at_icon=icon,
                  shot_name="balloon-at-icon")

    desktop.stop_service()
    desktop.start_service(reply="0")
    check_choice(desktop, icon)
    check(desktop.agent.poll() is None, "the agent still runs")


def check_choice(desktop, icon):
    """\"Back Up Now\" from the panel's menu reaches the service."""
    choose(desktop, icon, "Back Up Now")
    check(wait_for(lambda: "command gotobackup" in desktop.service_lines(), 5),
          "\"Back Up Now\" reaches the service, got %r" % desktop.service_lines())
    check(wait_for(lambda: os.path.exists(MARKER), 5), "its marker %s is left" % MARKER)


def scenario_late(desktop):
    """The icon after a late panel start and after a panel restart, and it stays."""
    desktop.start_service()
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 10),
          "the agent connects to the service with no panel")
    for step in ("start", "restart"):
        desktop.panel(step)
        started = time.monotonic()
        icon = desktop.icon(10)
        if check(icon, "the icon shows after the panel's %s" % step):
            print("icon %.1f s after the panel's %s" % (time.monotonic() - started, step))
            time.sleep(max(0, started + 10 - time.monotonic()))
            check(find_icon(Shot()), "the icon there 10 s after the panel's %s" % step)
    Shot().save("late")
    check(desktop.agent.poll() is None, "the agent still runs, ended with %r"
          % desktop.agent.poll())


def scenario_starts(desktop):
    """The icon is there 5 s after each agent start."""
    desktop.start_service()
    missing = []
    for start in range(ARGS.starts):
        desktop.start_agent()
        time.sleep(5)
        if not (find_icon(Shot()) and desktop.registered_items()):
            missing.append(start)
            Shot().save("start-%d-no-icon" % start)
            missed = time.monotonic()
            late = wait_for(lambda: find_icon(Shot()), 30, step=0.5)
            print("start %d: no icon after 5 s%s; agent log:\n%s" % (
                start, ", it came %.0f s later" % (time.monotonic() - missed) if late else
                " nor 30 s later", desktop.agent_output()), file=sys.stderr)
        desktop.agent.terminate()
        desktop.agent.wait(10)
        wait_for(lambda: not find_icon(Shot()), 5, step=0.3)
    print("icon there 5 s after %d of %d starts" % (ARGS.starts - len(missing), ARGS.starts))
    check(not missing, "the icon 5 s after every start, missing after starts %r" % missing)
    desktop.agent = None


def scenario_dnd(desktop):
    """The desktop's do-not-disturb with a tray: a message goes to the notification service,
    which files it, with no balloon; the update offer waits and shows as a balloon when
    do-not-disturb ends."""
    # Here, as trayless_desktop_test.py uses this module's screen.
    from trayless_desktop_test import OFFER, DoNotDisturb, Monitor
    pointer_away()
    desktop.start_service(reply="0")
    desktop.start_agent()
    check(wait_for(lambda: "stream open" in desktop.service_lines(), 10), "the agent connects")
    if not check(desktop.icon(15), "the icon shows in the panel"):
        return
    dnd = DoNotDisturb(desktop.bus)
    monitor = Monitor(desktop.work)
    try:
        dnd.set(True)
        time.sleep(1)
        restart_service(desktop, "display_message Filed quietly\n")
        check(wait_for(lambda: monitor.with_text("Filed quietly"), 10),
              "the message went to the notification service")
        check(not desktop.balloon(3), "no balloon while do-not-disturb is on")
        restart_service(desktop, "[SERVICE]updateAvailable\n")
        check(wait_for(lambda: desktop.service_lines().count("stream open") == 3, 30),
              "the agent reconnects")
        check(not desktop.balloon(4), "the offer waits while do-not-disturb is on")
        check(not monitor.with_text(OFFER), "nor goes to the notification service")
        dnd.set(False)
        shown = desktop.balloon(10)
        check(shown, "the offer shows as a balloon once do-not-disturb is off")
        if shown:
            time.sleep(1)
            Shot().save("dnd-offer")
    finally:
        monitor.stop()
        dnd.set(False)
    check(desktop.agent.poll() is None, "the agent still runs")


SCENARIOS = {"clicks": scenario_clicks, "late": scenario_late, "starts": scenario_starts,
             "dnd": scenario_dnd}
ARGS = None


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("--starts", type=int, default=20)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    ARGS = parser.parse_args()
    desktop = PanelDesktop(ARGS)
    started = time.monotonic()
    status = run(desktop, SCENARIOS[ARGS.scenario])
    print("%s %s: %.0f s" % (PANEL, ARGS.scenario, time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
