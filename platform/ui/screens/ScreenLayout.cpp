/*
 * Converts between device pixels and logical points by scaling about each screen's own top-left
 * corner, and finds the screen holding a point.
 */
#include "platform/ui/screens/ScreenLayout.h"

#include <cmath>

namespace platform::ui {

// Rounding undoes fractional scaling: 1463 points at 1.75 make 2560.25, taken as 2560 pixels.
QRectF deviceGeometry(const ScreenArea& screen) {
    const double r = screen.devicePixelRatio;
    return QRectF(screen.geometry.topLeft(), QSizeF(std::round(screen.geometry.width() * r),
                                                    std::round(screen.geometry.height() * r)));
}

namespace {

// With the origin at 2560 and a ratio of 2, device x 3000 becomes 2560 + 440 / 2 = 2780.
QPointF toLogical(QPointF device, const ScreenArea& screen) {
    const QPointF origin = screen.geometry.topLeft();
    return origin + (device - origin) / screen.devicePixelRatio;
}

// QRectF::contains would accept both edges and give a point on a shared border to whichever screen
// is listed first.
bool holds(const QRectF& rect, QPointF p) {
    // Right and bottom edges are the next screen's.
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() &&
           p.y() < rect.bottom();
}

} // namespace

std::optional<QPointF> fromDevicePixels(QPointF device, const std::vector<ScreenArea>& screens) {
    for (const ScreenArea& screen : screens)
        if (holds(deviceGeometry(screen), device))
            return toLogical(device, screen);
    return std::nullopt;
}

QRectF fromDevicePixels(const QRectF& device, const ScreenArea& screen) {
    return QRectF(toLogical(device.topLeft(), screen), toLogical(device.bottomRight(), screen));
}

std::optional<std::size_t> screenAt(QPointF logical, const std::vector<ScreenArea>& screens) {
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (holds(screens[i].geometry, logical))
            return i;
    return std::nullopt;
}

} // namespace platform::ui
