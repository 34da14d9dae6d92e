#pragma once
// The screens as Qt shows them, and the way between X11's device pixels and Qt's logical
// points on them: pure geometry, no display needed.
//
// Qt keeps each screen's top-left corner at its device-pixel position and scales only what
// lies inside it: a monitor at 2560 device pixels, at 2x, begins at logical x 2560 too, and
// its points run from there to 2560 + width / 2.

#include <QPointF>
#include <QRectF>
#include <optional>
#include <vector>

namespace platform::ui {

struct ScreenArea {
    QRectF geometry;  // logical points
    QRectF available; // the geometry less the panels' reserved area, logical points
    double devicePixelRatio = 1;
    bool primary = false;
    // The end of a panel, where trays sit (a horizontal panel's right end, a vertical one's
    // bottom), lies on it; of a panel of the tray host's.
    bool panelEnd = false;
    bool trayHostPanel = false;
};

// The screen's place in device pixels.
QRectF deviceGeometry(const ScreenArea& screen);

// The screen that shows a device-pixel point, and that point in logical points; none when no
// screen shows it.
std::optional<QPointF> fromDevicePixels(QPointF device, const std::vector<ScreenArea>& screens);

// A device-pixel rectangle on a screen, in that screen's logical points (a rectangle reaching
// beyond the screen is mapped as if the screen went on).
QRectF fromDevicePixels(const QRectF& device, const ScreenArea& screen);

// The index of the screen that shows a logical point, if any.
std::optional<std::size_t> screenAt(QPointF logical, const std::vector<ScreenArea>& screens);

} // namespace platform::ui
