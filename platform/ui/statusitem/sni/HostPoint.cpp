#include "platform/ui/statusitem/sni/HostPoint.h"

#include <algorithm>
#include <cmath>

namespace platform::ui::sni {

HostPointUnit hostPointUnit(std::string_view name, bool xwaylandNativeScaling) {
    if (name == "gnome-shell")
        return xwaylandNativeScaling ? HostPointUnit::CompositorPoints
                                     : HostPointUnit::DevicePixels;
    if (name == "lxqt-panel")
        return HostPointUnit::QtPoints;
    // Its plugins run in a wrapper process that names itself "panel-N-PLUGIN" (4.18) or
    // keeps the wrapper's name (4.20).
    if (name == "xfce4-panel" || name == "wrapper-2.0" ||
        (name.starts_with("panel-") && name.ends_with("-systray")))
        return HostPointUnit::GtkPoints;
    if (name == "waybar")
        return HostPointUnit::Unusable;
    return HostPointUnit::DevicePixels;
}

std::optional<QPointF> hostPointToLogical(QPoint point, HostPointUnit unit,
                                          const std::vector<ScreenArea>& screens) {
    const QPointF p(point);
    switch (unit) {
    case HostPointUnit::DevicePixels:
        return fromDevicePixels(p, screens);
    case HostPointUnit::QtPoints:
        if (screenAt(p, screens))
            return p;
        return std::nullopt;
    case HostPointUnit::GtkPoints:
    case HostPointUnit::CompositorPoints:
        // The whole desktop scaled by one factor: the screen whose device pixels hold the
        // point scaled by its own factor.
        for (const ScreenArea& screen : screens) {
            const double ratio = screen.devicePixelRatio;
            const double factor =
                unit == HostPointUnit::GtkPoints ? std::max(1.0, std::floor(ratio)) : ratio;
            if (const auto at = fromDevicePixels(p * factor, {screen}))
                return at;
        }
        return std::nullopt;
    case HostPointUnit::Unusable:
        break;
    }
    return std::nullopt;
}

} // namespace platform::ui::sni
