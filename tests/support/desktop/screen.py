"""The screen as the user sees it: the one screenshot reader, pointer and keys, the agent's
icon in the panel and the agent's windows.

The screen is the display the harness names in DESKTOP_SCREEN_DISPLAY (the outer Xvfb where
a compositor runs nested in it), else DISPLAY; under sway (SWAYSOCK) screenshots are grim's.
The agent's own windows are looked up on DISPLAY (XWayland, where a compositor runs nested).
"""

import os
import subprocess
import time

PANEL = os.environ.get("DESKTOP_PANEL_NAME", "")
EDGE = os.environ.get("DESKTOP_PANEL_EDGE", "top")
SCREEN = os.environ.get("DESKTOP_SCREEN_DISPLAY") or os.environ.get("DISPLAY", "")
ICON_BLUE = (0x1F, 0x6F, 0xB2)  # the status image's body colour

_shots = None


def keep_shots_in(folder):
    """Where Shot.save writes (None: nowhere)."""
    global _shots
    _shots = folder


def on_screen(command, **kwargs):
    """Runs an X tool on the screen's display."""
    return subprocess.run(command, env=dict(os.environ, DISPLAY=SCREEN), **kwargs)


class Shot:
    """A screenshot of the whole screen: width, height and RGB bytes."""

    def __init__(self):
        if os.environ.get("SWAYSOCK"):
            data = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True,
                                  check=True).stdout
        else:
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
        """Kept as [x11-]PANEL-name.png in the shots folder, if there is one."""
        if not _shots:
            return
        prefix = "" if os.environ.get("DESKTOP_SCREEN_DISPLAY") else "x11-"
        path = os.path.join(_shots, "%s%s-%s.png" % (prefix, PANEL, name))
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


def find_icon(shot, rows=None, sized=True, new_since=None):
    """Centre (x, y) of the agent's icon in the panel, or None: the largest patch of the
    icon's blue in rows (the panel's strip unless given), when it is icon-sized (unless not
    sized, for a scaled desktop). new_since: a shot from before the agent started, whose
    pixels are left out (another blue icon of the panel's, such as a launcher's)."""
    blue = set()
    for y in rows if rows is not None else strip_rows(shot):
        row = shot.row(y)
        old = new_since.row(y) if new_since else None
        for x in range(shot.width):
            pixel = row[3 * x:3 * x + 3]
            if near_blue(tuple(pixel)) and not (old and old[3 * x:3 * x + 3] == pixel):
                blue.add((x, y))
    patches = groups(blue, ((1, 0), (-1, 0), (0, 1), (0, -1)))
    best = max(patches, key=len, default=[])
    if len(best) < 30:
        return None
    xs = [x for x, _ in best]
    ys = [y for _, y in best]
    width, height = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    if sized and not (8 <= width <= 64 and 8 <= height <= 64):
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


def settled(seconds=5):
    """The screen once it has stopped changing (two shots in a row alike outside the panel's
    strip, where a clock may tick): a window faded in or out, a banner slid in. As it is
    after seconds where it never stops."""
    last = Shot()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        time.sleep(0.2)
        shot = Shot()
        if not changed_cells(last, shot):
            return shot
        last = shot
    return last


def window_geometry(window):
    """(x, y, width, height) of an X window, or None."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                         capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    except (KeyError, ValueError):
        return None


def agent_windows(agent):
    """(x, y, width, height) of the agent's windows on screen."""
    ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(agent.pid),
                          "--name", ""], capture_output=True, text=True).stdout.split()
    windows = [window_geometry(wid) for wid in ids]
    return [w for w in windows if w and w[2] > 1 and w[3] > 1]


def class_windows(window_class):
    """The ids of the visible windows of an X window class."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", window_class],
                         capture_output=True, text=True).stdout
    return out.split()


def icon_window():
    """The agent's XEmbed tray icon: its small visible window, as (x, y, width, height), or
    None."""
    for window in class_windows("CorrimontMenulet"):
        box = window_geometry(window) or (0, 0, 0, 0)
        if 0 < box[2] <= 64 and 0 < box[3] <= 64:
            return box
    return None


def pointer_away():
    """The pointer over the bare desktop, where it opens and highlights nothing."""
    on_screen(["xdotool", "mousemove", "640", "400"], check=True)
    time.sleep(0.3)  # a highlight under the pointer goes; nothing tells when


def click(point, button):
    x, y = (round(v) for v in point)
    on_screen(["xdotool", "mousemove", str(x), str(y)], check=True)
    time.sleep(0.3)  # the panel takes the pointer's entry before the press; nothing tells when
    on_screen(["xdotool", "click", str(button)], check=True)


def key(name):
    on_screen(["xdotool", "key", name], check=True)
