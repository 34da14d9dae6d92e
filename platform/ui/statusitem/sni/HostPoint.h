#pragma once
// The unit of the point a tray host passes with a click (Activate, SecondaryActivate,
// ContextMenu), and that point in Qt's logical points. Hosts differ, none says over D-Bus
// which unit it uses, and with the desktop scaled they disagree (at 1x all agree):
//
// - "gnome-shell" (the AppIndicator extension) passes the stage's coordinates: X11 device
//   pixels, on X11 and on Wayland, but logical points where mutter scales X clients natively
//   (GNOME 47+'s `xwayland-native-scaling`), X's device pixels then being the logical ones
//   times the compositor's scale.
// - "plasmashell" (Plasma 5 and 6, X11 and Wayland) passes X11 device pixels.
// - "lxqt-panel" passes its own Qt points, which are the agent's (both take the session's
//   QT_SCALE_FACTOR or Xft.dpi).
// - Xfce's systray plugin, in its wrapper's process ("panel-N-systray", N the plugin's
//   number, in 4.18; "wrapper-2.0") or "xfce4-panel", passes GTK's root coordinates (on a
//   middle click only): device pixels divided by GTK's whole-number window scale.
// - "waybar" passes the point inside its icon, not on the screen (0.9): unusable.
// - Any other host: X11 device pixels, as the item's X11 origins have it.
//
// A plain division by the device pixel ratio would break the natively scaled and the Qt
// hosts, hence the table.

#include "platform/ui/screens/ScreenLayout.h"

#include <QPoint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::ui::sni {

enum class HostPointUnit {
    DevicePixels,     // X11's root coordinates
    QtPoints,         // the agent's own logical points
    GtkPoints,        // device pixels divided by GTK's whole-number scale
    CompositorPoints, // device pixels divided by the compositor's scale (the screen's ratio)
    Unusable          // not a place on the screen
};

// xwaylandNativeScaling: the agent runs on XWayland under mutter with
// `xwayland-native-scaling` on.
HostPointUnit hostPointUnit(std::string_view hostProcessName, bool xwaylandNativeScaling);

// The point in Qt's logical points, on the screen that shows it; none when no screen does
// (or the unit is unusable).
std::optional<QPointF> hostPointToLogical(QPoint point, HostPointUnit unit,
                                          const std::vector<ScreenArea>& screens);

} // namespace platform::ui::sni
