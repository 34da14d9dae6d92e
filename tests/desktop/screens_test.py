#!/usr/bin/env python3
"""The agent's balloons on the screens people have: two monitors with the panel on the
second, a monitor unplugged while a balloon shows, and the desktop scaled.

Runs inside tests/support/with-x11-panel.sh (its --monitors and --scale) as the desktop's
user, clicking for real with xdotool and looking at screenshots.

    screens_test.py --agent BINARY --service local_service.py [--shots DIR] SCENARIO

SCENARIO: monitors (--monitors two: the first balloon on the panel's monitor in its corner,
the arrow at the icon after a click on it (Xfce's left click: the pointer on that
monitor's panel), and the update offer moved onto the other monitor
when the panel's is unplugged, still answering a click), scale (--scale S: the arrow at the
icon after the host's click that passes a position: a middle click under GNOME, Xfce and
Plasma 6, a left click under LXQt and Plasma 5). Exit status 0 when every check holds, 1 with the failed checks on
standard error.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from desktop.balloons import arrow_tip  # noqa: E402
from desktop.checks import check, wait_for  # noqa: E402
from desktop.screen import (PANEL, Shot, agent_windows, click, find_icon, key,  # noqa: E402
                            on_screen, settled)
from desktop.session import Desktop, restart_service, run  # noqa: E402

EDGE = os.environ.get("DESKTOP_PANEL_EDGE", "top")
SCALE = float(os.environ.get("DESKTOP_SCALE", "1"))
# XWayland's pixels per screenshot pixel, where a nested compositor shows its output in points
# and X clients have device pixels (mutter's native scaling).
X_PER_SHOT = float(os.environ.get("DESKTOP_X_PER_SHOT", "1"))
# (x, y, width, height) of each monitor in device pixels, the panel's last.
MONITORS = [tuple(int(v) for v in m.split(","))
            for m in os.environ.get("DESKTOP_MONITORS", "0,0,1280,720").split()]
DISTANCE = 5  # points from the panel's edge to the arrow's tip or the balloon


def panel_edge():
    """The panel's inner edge in screen pixels: the window manager's work area's top (or
    bottom, for a bottom panel); else a 28-point panel's."""
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True,
                         text=True).stdout
    height = Shot().height
    try:
        _, y, _, h = (int(v) for v in out.split("=")[1].split(",")[:4])
        edge = round((y if EDGE == "top" else y + h) / X_PER_SHOT)
        if 0 < edge < height:
            return edge
    except (IndexError, ValueError):
        pass
    thickness = round(28 * SCALE)
    return thickness if EDGE == "top" else height - thickness


def icon_in_panel(shot, edge, before):
    """Centre of the agent's icon (its blue, new since the shot before) in the panel's strip,
    or None: any size, as the desktop is scaled."""
    rows = range(0, edge) if EDGE == "top" else range(edge, shot.height)
    return find_icon(shot, rows, sized=False, new_since=before)


def balloon_window(desktop, seconds):
    """The balloon's window, once there, or None."""
    def shown():
        found = [tuple(round(v / X_PER_SHOT) for v in w) for w in agent_windows(desktop.agent)]
        found = [w for w in found if w[2] >= 60 * SCALE / X_PER_SHOT and w[3] >= 30 / X_PER_SHOT]
        return found[0] if found else None
    return wait_for(shown, seconds, step=0.2)


def inside(window, monitor):
    x, y, w, h = window
    mx, my, mw, mh = monitor
    return x >= mx and y >= my and x + w <= mx + mw and y + h <= my + mh


def monitors_now():
    """(x, y, width, height) of the X server's monitors now."""
    out = subprocess.run(["xrandr", "--listmonitors"], capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines()[1:]:
        # " 0: *LEFT 1280/338x720/190+0+0  screen"
        geometry = line.split()[2]
        size, x, y = geometry.split("+")
        w, h = (int(part.split("/")[0]) for part in size.split("x"))
        found.append((int(x), int(y), w, h))
    return found


def balloon_drawn(shot, window):
    """The balloon's dark body in the shot, in the middle of its window."""
    x, y, w, h = window
    r, g, b = shot.rgb(x + w // 2, y + h // 2)
    return max(r, g, b) < 90


def pointer_away():
    """The pointer over the bare desktop of the first monitor."""
    x, y, w, h = MONITORS[0]
    on_screen(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], check=True)
    time.sleep(0.3)  # a highlight under the pointer goes; nothing tells when


def balloon_shots(desktop):
    """The last shot taken while the balloon showed (a compositor may draw a new window a
    little late) and one once it went by itself."""
    shown = None
    deadline = time.monotonic() + 10
    while balloon_window(desktop, 0) and time.monotonic() < deadline:
        time.sleep(0.5)
        shot = Shot()
        if balloon_window(desktop, 0):
            shown = shot
    return shown, settled()  # once a compositor has taken it off the screen too


def check_arrow_at(desktop, what, icon, edge, name):
    """A balloon within 10 s whose arrow's tip is at the icon, at the panel's edge."""
    window = balloon_window(desktop, 10)
    if not check(window, "%s: a balloon" % what):
        return
    print("%s: balloon at %r, icon at %r" % (what, window, icon))
    shown, gone = balloon_shots(desktop)
    if not check(shown, "%s: the balloon stays a moment" % what):
        return
    shown.save(name)
    x, y, spread = arrow_tip(shown, gone, window)
    if not check(x is not None, "%s: the balloon seen on the screen" % what):
        return
    slack = 4 * SCALE
    if check(spread <= 6 * SCALE, "%s: the balloon has an arrow, its tip a row of %r px"
             % (what, spread)):
        check(abs(x - icon[0]) <= slack, "%s: the arrow's tip at the icon (x %.0f), at x %.0f"
              % (what, icon[0], x))
        check(abs(y - edge) <= 12 * SCALE, "%s: the tip at the panel's edge (y %d), at y %d"
              % (what, edge, y))
    else:
        print("%s: the balloon's edge nearest the panel at x %r, %r px wide" % (what, x, spread))


def click_icon_as_the_host_needs(desktop, icon, with_position=False):
    """The click after which the agent knows where the icon is, then Escape for a menu.
    with_position: one that passes the click's position (Xfce's middle click), where the
    host's left click passes none."""
    pointer_away()
    # Plasma 6 opens its menu on a left click and passes no position; a middle click does.
    plasma6 = PANEL.startswith("plasma") and os.environ.get("KDE_SESSION_VERSION") == "6"
    if PANEL in ("gnome", "gnome-wayland") or plasma6 or (PANEL == "xfce" and with_position):
        click(icon, 2)  # SecondaryActivate(x, y); a left click passes no position
        time.sleep(1)  # the host's SecondaryActivate reaches the agent; nothing here sees it
    elif PANEL == "trayer":
        return  # the XEmbed icon's place is known without a click
    else:
        click(icon, 1)
        time.sleep(1.5)  # the host's menu opens over Activate; nothing tells when
        key("Escape")
    time.sleep(1)  # the menu closes and the agent takes the click's place
    pointer_away()


def scenario_monitors(desktop):
    if not check(len(MONITORS) == 2, "two monitors, got %r" % MONITORS):
        return
    pointer_away()
    before = Shot()  # the panel's own blue icons, a launcher's say, are not the agent's
    desktop.start_service("display_message First balloon on two monitors\n", reply="0")
    desktop.start_agent()
    edge = panel_edge()
    window = balloon_window(desktop, 15)
    icon = wait_for(lambda: icon_in_panel(Shot(), edge, before), 10, step=0.5)
    if not check(icon, "the icon in the panel"):
        return
    # The harness puts the panel on the second monitor; a GTK that sees both monitors (Debian
    # 13's) may keep it on the primary one: the balloon belongs where the panel is.
    at = 1 if MONITORS[1][0] <= icon[0] < MONITORS[1][0] + MONITORS[1][2] else 0
    panel_monitor, other = MONITORS[at], MONITORS[1 - at]
    names = ("LEFT", "RIGHT")
    print("icon at %r, on %s" % (icon, names[at]))
    check(at == 1 or PANEL == "xfce", "the panel on the second monitor, its icon at %r" % (icon,))
    if check(window, "a first balloon"):
        Shot().save("monitors-first")
        print("first balloon at %r" % (window,))
        check(inside(window, panel_monitor), "the first balloon on the panel's monitor %r, at %r"
              % (panel_monitor, window))
        if PANEL != "trayer":  # there the icon's place is known and the arrow points at it
            check(window[0] + window[2] >= panel_monitor[0] + panel_monitor[2] - 4,
                  "in the panel's corner, right edge at %d" % (window[0] + window[2]))
            check(abs(window[1] - (edge + DISTANCE * SCALE)) <= 4 * SCALE,
                  "just under that monitor's panel (edge %d), at y %d" % (edge, window[1]))
        wait_for(lambda: not balloon_window(desktop, 0), 10)
    click_icon_as_the_host_needs(desktop, icon)
    restart_service(desktop, "display_message After a click on the panel's monitor\n")
    check_arrow_at(desktop, "after a click", icon, edge, "monitors-arrow")

    # The update offer stays until answered: the panel's monitor goes while it shows.
    restart_service(desktop, "[SERVICE]updateAvailable\n")
    offer = balloon_window(desktop, 15)
    if not check(offer, "the update offer shows"):
        return
    check(inside(offer, panel_monitor), "the offer on the panel's monitor, at %r" % (offer,))
    Shot().save("monitors-offer")
    subprocess.run(["xrandr", "--delmonitor", names[at]], check=True)
    # Where it had Xvfb's output, the whole screen is that output's monitor again.
    time.sleep(1)  # the monitors settle after the unplug; nothing tells when
    remaining = monitors_now()
    print("monitors after the unplug: %r" % (remaining,))

    def on_a_remaining_monitor():
        window = balloon_window(desktop, 0)
        return window if window and any(inside(window, m) for m in remaining) else None
    moved = wait_for(on_a_remaining_monitor, 8, step=0.3)
    shot = settled()
    shot.save("monitors-unplugged")
    if not check(moved, "the offer on a remaining monitor %r, at %r"
                 % (remaining, balloon_window(desktop, 0))):
        return
    print("offer after the unplug at %r" % (moved,))
    check(balloon_drawn(shot, moved), "the moved offer seen on the screen")
    # Still the offer: a click on its text answers it.
    x, y, w, h = balloon_window(desktop, 0)
    click((x + w / 2, y + h - 14 * SCALE), 1)
    check(wait_for(lambda: "tray [TRAY]userRequiresUpdate" in desktop.service_lines(), 10),
          "a click on the moved offer answers it, got %r" % desktop.service_lines())
    check(desktop.agent.poll() is None, "the agent still runs")


def scenario_scale(desktop):
    pointer_away()
    before = Shot()  # the panel's own blue icons, a launcher's say, are not the agent's
    desktop.start_service(reply="0")
    desktop.start_agent()
    edge = panel_edge()
    icon = wait_for(lambda: icon_in_panel(Shot(), edge, before), 20, step=0.5)
    if not check(icon, "the icon in the panel"):
        return
    # Mutter's native scaling of X clients apart from the same scale without it.
    mode = "-native" if X_PER_SHOT != 1 else ""
    Shot().save("scale-%g%s-icon" % (SCALE, mode))
    print("icon at %r, panel edge %d, scale %g" % (icon, edge, SCALE))
    click_icon_as_the_host_needs(desktop, icon, with_position=True)
    restart_service(desktop, "display_message After a click at scale %g\n" % SCALE)
    check_arrow_at(desktop, "after the click at %gx" % SCALE, icon, edge,
                   "scale-%g%s" % (SCALE, mode))
    check(desktop.agent.poll() is None, "the agent still runs")


SCENARIOS = {"monitors": scenario_monitors, "scale": scenario_scale}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--agent", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--shots")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    started = time.monotonic()
    status = run(Desktop(args), SCENARIOS[args.scenario])
    print("%s %s: %.0f s" % (PANEL, args.scenario, time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
