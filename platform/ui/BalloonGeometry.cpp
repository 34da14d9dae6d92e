/*
 * Computes where a balloon window goes and the outline to draw for it. placeBalloon chooses the
 * side of the anchor, keeps the window inside the available area and fills a BalloonPlacement;
 * balloonOutline turns that into a closed path. Only the frame is in the anchor's coordinates,
 * while the body, arrow, title bar and content are relative to the frame's top-left corner.
 */
#include "BalloonGeometry.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

using L = BalloonLook;

// lo when the range is empty (the window is larger than the area): keep its top-left visible.
double clampInto(double value, double lo, double hi) {
    return hi < lo ? lo : std::clamp(value, lo, hi);
}

} // namespace

BalloonPlacement placeBalloon(QSizeF contentSize, bool titleBar, std::optional<QRectF> anchor,
                              double distance, const QRectF& available) {
    const double titleHeight = titleBar ? L::titleBarHeight : 0;
    const double width = contentSize.width() + 2 * L::margin;
    const double bodyHeight = contentSize.height() + 2 * L::margin + titleHeight;
    const double height = bodyHeight + L::arrowLength;

    BalloonPlacement p;
    double x = 0;
    double y = 0;
    double tipX = width / 2;
    double baseX = width / 2;
    // With nothing to point at, the window goes to the top-right corner of the area and the arrow
    // stays centred.
    if (!anchor) {
        x = available.right() - width;
        y = available.top();
    } else {
        const double middle = anchor->center().x();
        const double below = anchor->bottom() + distance;
        const double above = anchor->top() - distance - height;
        const bool fitsBelow = below >= available.top() && below + height <= available.bottom();
        const bool fitsAbove = above >= available.top() && above + height <= available.bottom();
        // Below wins when it fits. If neither side fits, the roomier one is taken, and a tie goes
        // below. In an area from 0 to 300 with an anchor from 100 to 120, distance 0 and height
        // 200, the room is 180 below against 100 above; y starts at 120 and is then clamped to
        // 100.
        if (fitsBelow || (!fitsAbove && available.bottom() - anchor->bottom() >=
                                            anchor->top() - available.top())) {
            p.arrowEdge = ArrowEdge::Top;
            y = below;
        } else {
            p.arrowEdge = ArrowEdge::Bottom;
            y = above;
        }
        y = clampInto(y, available.top(), available.bottom() - height);
        x = clampInto(middle - width / 2, available.left(), available.right() - width);
        // Rounded before the tip is derived, so the tip still meets the anchor's middle: for
        // middle 300 and width 201, x goes from 199.5 to 200 and tipX is 100.
        x = std::round(x);
        tipX = clampInto(middle - x, L::borderWidth, width - L::borderWidth);
        // The base must stay on the straight part of the edge, clear of the rounded corners, while
        // the tip may go nearer the side. The arrow then slants. A balloon too narrow for this
        // gets a centred base.
        const double inset = L::borderWidth / 2 + L::cornerRadius + L::arrowBase / 2;
        baseX = inset <= width - inset ? std::clamp(tipX, inset, width - inset) : width / 2;
    }
    p.frame = QRectF(std::round(x), std::round(y), width, height);

    const double bodyTop = p.arrowEdge == ArrowEdge::Top ? L::arrowLength : 0;
    p.body = QRectF(0, bodyTop, width, bodyHeight);
    p.arrowTip = QPointF(tipX, p.arrowEdge == ArrowEdge::Top ? 0 : height);
    p.arrowBaseX = baseX;
    const QPointF inner(L::margin, bodyTop + L::margin);
    if (titleBar)
        p.titleBar = QRectF(inner, QSizeF(contentSize.width(), titleHeight));
    p.content = QRectF(inner + QPointF(0, titleHeight), contentSize);
    return p;
}

QPainterPath balloonOutline(const BalloonPlacement& p) {
    const double half = L::borderWidth / 2;
    const double r = L::cornerRadius;
    const double d = 2 * r;
    // Pulled in by half the border width so that a stroke centred on the path stays within the
    // body.
    const QRectF b = p.body.adjusted(half, half, -half, -half);
    const double tipX = p.arrowTip.x();
    const double baseX = p.arrowBaseX;
    const double halfBase = L::arrowBase / 2;

    // Clockwise from the top-left corner; arcs sweep negative angles (y points down).
    QPainterPath path;
    path.moveTo(b.left() + r, b.top());
    if (p.arrowEdge == ArrowEdge::Top) {
        path.lineTo(baseX - halfBase, b.top());
        path.lineTo(tipX, p.arrowTip.y() + half);
        path.lineTo(baseX + halfBase, b.top());
    }
    path.lineTo(b.right() - r, b.top());
    // Qt measures arc angles counter-clockwise from three o'clock, so 90 with a sweep of -90 runs
    // from the top of the corner circle to its right side.
    path.arcTo(QRectF(b.right() - d, b.top(), d, d), 90, -90);
    path.lineTo(b.right(), b.bottom() - r);
    path.arcTo(QRectF(b.right() - d, b.bottom() - d, d, d), 0, -90);
    // This edge is drawn from right to left, so the right end of the base comes first.
    if (p.arrowEdge == ArrowEdge::Bottom) {
        path.lineTo(baseX + halfBase, b.bottom());
        path.lineTo(tipX, p.arrowTip.y() - half);
        path.lineTo(baseX - halfBase, b.bottom());
    }
    path.lineTo(b.left() + r, b.bottom());
    path.arcTo(QRectF(b.left(), b.bottom() - d, d, d), 270, -90);
    path.lineTo(b.left(), b.top() + r);
    path.arcTo(QRectF(b.left(), b.top(), d, d), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace platform::ui
