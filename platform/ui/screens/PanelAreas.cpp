/*
 * Turns raw panel reservations into a free area per screen, then picks a screen and a corner from
 * the result. strutBands works out device-pixel rectangles, and applyPanelFacts cuts such
 * rectangles from each screen and sets its panelEnd and trayHostPanel flags. balloonScreen reads
 * those flags and panelCorner builds on its choice, so the facts must be applied first; otherwise
 * the flags stay false and the choice falls to reserved room or the primary screen.
 */
#include "platform/ui/screens/PanelAreas.h"

#include <algorithm>
#include <functional>

namespace platform::ui {

std::vector<QRectF> strutBands(const std::vector<std::uint32_t>& s, QSizeF root) {
    std::vector<QRectF> bands;
    if (s.size() != 12 && s.size() != 4)
        return bands;
    const double w = root.width();
    const double h = root.height();
    const bool partial = s.size() == 12;
    // Start and end of a band along its edge, both included.
    const auto span = [&](std::size_t at, double whole) {
        // The + 1 turns the included last pixel into an exclusive edge: 0 to 1919 gives a band
        // 1920 long. It is added as a double, so the largest 32-bit value cannot wrap to 0.
        return partial ? std::pair<double, double>(s[at], double(s[at + 1]) + 1)
                       : std::pair<double, double>(0, whole);
    };
    if (s[0] > 0) {
        const auto [from, to] = span(4, h);
        bands.emplace_back(0, from, s[0], to - from);
    }
    if (s[1] > 0) {
        const auto [from, to] = span(6, h);
        bands.emplace_back(w - s[1], from, s[1], to - from);
    }
    if (s[2] > 0) {
        const auto [from, to] = span(8, w);
        bands.emplace_back(from, 0, to - from, s[2]);
    }
    if (s[3] > 0) {
        const auto [from, to] = span(10, w);
        bands.emplace_back(from, h - s[3], to - from, s[3]);
    }
    return bands;
}

void applyPanelFacts(std::vector<ScreenArea>& screens, const PanelFacts& facts) {
    for (ScreenArea& screen : screens) {
        const QRectF whole = deviceGeometry(screen);
        QRectF free = whole;
        for (const PanelFacts::Band& band : facts.bands) {
            const QRectF on = band.rect.intersected(whole);
            if (on.isEmpty())
                continue;
            // The part on this monitor decides the direction, not the whole band; a square part
            // counts as horizontal.
            const bool across = on.width() >= on.height();
            bool reserves = true;
            // max and min keep the deepest of several bands on one edge. The exact comparisons
            // rely on deviceGeometry rounding to whole pixels.
            if (across && on.top() == whole.top())
                free.setTop(std::max(free.top(), on.bottom()));
            else if (across && on.bottom() == whole.bottom())
                free.setBottom(std::min(free.bottom(), on.top()));
            else if (!across && on.left() == whole.left())
                free.setLeft(std::max(free.left(), on.right()));
            else if (!across && on.right() == whole.right())
                free.setRight(std::min(free.right(), on.left()));
            else
                reserves = false; // in the middle of this monitor: another's edge
            if (!reserves)
                continue;
            // The band's last pixel along it: its right end, or a vertical one's bottom.
            const QPointF end = across ? QPointF(band.rect.right() - 1, band.rect.center().y())
                                       : QPointF(band.rect.center().x(), band.rect.bottom() - 1);
            // The unclipped band is tested, so a panel from 0 to 3840 over two 1920-wide monitors
            // has its end, 3839, on the second only. Without the - 1 above, a band ending at 1920
            // would also match the neighbour starting there, as QRectF::contains accepts points on
            // the edge.
            if (whole.contains(end)) {
                screen.panelEnd = true;
                screen.trayHostPanel = screen.trayHostPanel || band.ofTrayHost;
            }
        }
        for (const QRectF& area : facts.workAreas)
            if (whole.contains(area.center()))
                free = free.intersected(area);
        const QRectF logical = fromDevicePixels(free, screen);
        const QRectF within = logical.intersected(screen.available);
        // Bands and work areas that leave nothing free are ignored, and the area Qt reported
        // stays.
        if (!within.isEmpty())
            screen.available = within;
    }
}

std::optional<std::size_t> balloonScreen(const std::vector<ScreenArea>& screens,
                                         std::optional<QPointF> anchor) {
    // An anchor that no screen shows is treated like a missing one.
    if (anchor)
        if (const auto at = screenAt(*anchor, screens))
            return at;
    // The primary screen among those that pass, else the first that does.
    const auto pick =
        [&](const std::function<bool(const ScreenArea&)>& passes) -> std::optional<std::size_t> {
        std::optional<std::size_t> first;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            if (!passes(screens[i]))
                continue;
            if (screens[i].primary)
                return i;
            if (!first)
                first = i;
        }
        return first;
    };
    if (const auto at = pick([](const ScreenArea& s) { return s.trayHostPanel; }))
        return at;
    if (const auto at = pick([](const ScreenArea& s) { return s.panelEnd; }))
        return at;
    if (const auto at = pick([](const ScreenArea& s) { return s.available != s.geometry; }))
        return at;
    return pick([](const ScreenArea&) { return true; });
}

std::optional<QPointF> panelCorner(const std::vector<ScreenArea>& screens, QSizeF size) {
    const auto at = balloonScreen(screens, std::nullopt);
    if (!at)
        return std::nullopt;
    const QRectF all = screens[*at].geometry;
    const QRectF free = screens[*at].available;
    // With panels at both top and bottom the top one wins, since the free area no longer starts at
    // the screen's top. For a 1920x1080 screen with 40 reserved at the bottom, a 300x200 window
    // goes to (1620, 840).
    const bool bottomPanel = free.top() == all.top() && free.bottom() < all.bottom();
    return QPointF(free.right() - size.width(),
                   bottomPanel ? free.bottom() - size.height() : free.top());
}

} // namespace platform::ui
