"""Where the agent's balloon stands and where its arrow points, on screenshots."""

import time

from desktop.checks import check
from desktop.screen import EDGE, Shot, settled, work_area

ARROW_SLACK = 4  # pixels between the arrow's tip and the icon's centre that still count
DISTANCE = 5  # from the panel's edge to the arrow's tip, or to a balloon without one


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
    # Once a compositor has taken it off the screen too.
    x, y, spread = arrow_tip(shown, settled(), window)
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
