"""The sway desktop of with-sway-desktop.sh, as it sets it up."""

import subprocess

PANEL_HEIGHT = 26  # waybar's
BACKGROUND = (0x40, 0x80, 0xC0)  # the desktop's colour


def sway_windows():
    """How many windows sway manages."""
    tree = subprocess.run(["swaymsg", "-t", "get_tree", "-r"], capture_output=True, text=True,
                          check=True).stdout
    return tree.count('"pid":')
