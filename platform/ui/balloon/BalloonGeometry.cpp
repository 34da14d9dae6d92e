/*
 * Works out a balloon's window frame, inner rectangles and outline from sizes and screen areas
 * alone. Both placing functions take the outer size from balloonSize, choose an edge and a
 * position, clamp that into the available area and let parts lay out the inside; balloonOutline
 * turns the result into a path. The frame is in screen coordinates and the rest in window
 * coordinates, so a tip that follows a click or an anchor is computed after the window's final x.
 */
#include "platform/ui/balloon/BalloonGeometry.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

using L = BalloonLook;

// lo when the range is empty (the window is larger than the area): keep its top-left visible.
double clampInto(double value, double lo, double hi) {
    // std::clamp is undefined when hi is below lo, so that case has to be answered first.
    return hi < lo ? lo : std::clamp(value, lo, hi);
}

struct Size {
    double width;
    double bodyHeight;
    double height; // with the arrow
    double titleHeight;
};

// A content of 200 by 50 with a title bar gives a width of 204, a body of 50 + 4 + 18 = 72 and a
// height of 88 with the arrow.
Size balloonSize(QSizeF contentSize, bool titleBar) {
    const double titleHeight = titleBar ? L::titleBarHeight : 0;
    const double bodyHeight = contentSize.height() + 2 * L::margin + titleHeight;
    return {contentSize.width() + 2 * L::margin, bodyHeight, bodyHeight + L::arrowLength,
            titleHeight};
}

// The arrow's base, window coordinates: under the tip, but on the straight part of the edge
// between the rounded corners.
double arrowBaseFor(double tipX, double width) {
    // The inset is 1 + 8 + 10 = 19. At width 204 the base's middle stays within 19 to 185, so a
    // tip at 5 gets its base at 19; a window narrower than 38 has no such range and takes its
    // middle.
    const double inset = L::borderWidth / 2 + L::cornerRadius + L::arrowBase / 2;
    return inset <= width - inset ? std::clamp(tipX, inset, width - inset) : width / 2;
}

// The parts inside a window placed at (x, y).
BalloonPlacement parts(QSizeF contentSize, const Size& size, double x, double y, ArrowEdge edge,
                       double tipX, double baseX) {
    BalloonPlacement p;
    p.arrowEdge = edge;
    const double height = edge == ArrowEdge::None ? size.bodyHeight : size.height;
    p.frame = QRectF(std::round(x), std::round(y), size.width, height);
    // An arrow on top pushes the body down by its length; one at the bottom uses the space left
    // under the body.
    const double bodyTop = edge == ArrowEdge::Top ? L::arrowLength : 0;
    p.body = QRectF(0, bodyTop, size.width, size.bodyHeight);
    p.arrowTip = QPointF(tipX, edge == ArrowEdge::Bottom ? height : 0);
    p.arrowBaseX = baseX;
    const QPointF inner(L::margin, bodyTop + L::margin);
    if (size.titleHeight > 0)
        p.titleBar = QRectF(inner, QSizeF(contentSize.width(), size.titleHeight));
    p.content = QRectF(inner + QPointF(0, size.titleHeight), contentSize);
    return p;
}

} // namespace

BalloonPlacement placeBalloonInPanelCorner(QSizeF contentSize, bool titleBar,
                                           std::optional<QPointF> click, double distance,
                                           const QRectF& screen, const QRectF& available) {
    const Size size = balloonSize(contentSize, titleBar);
    const bool reservedTop = available.top() > screen.top();
    const bool reservedBottom = available.bottom() < screen.bottom();
    bool atBottom = false;
    // Space reserved on both sides, or on neither, does not tell the panel's side, so the click
    // decides.
    if (reservedTop != reservedBottom)
        atBottom = reservedBottom;
    else if (click)
        atBottom = click->y() > screen.center().y();

    // The panel's inner edge.
    double edge = atBottom ? available.bottom() : available.top();
    // Reached only when neither side has reserved space, as the choice above otherwise lands on a
    // reserved one.
    if (!(atBottom ? reservedBottom : reservedTop)) {
        double thickness = typicalPanelThickness;
        if (click) {
            const double fromEdge =
                atBottom ? screen.bottom() - click->y() : click->y() - screen.top();
            // A click 15 points from the edge gives a thickness of 30, one 100 points away the
            // limit of 64, and one beyond the screen's edge 0.
            thickness = std::clamp(2 * fromEdge, 0.0, maxPanelThickness);
        }
        edge = atBottom ? screen.bottom() - thickness : screen.top() + thickness;
    }
    const double beyond = atBottom ? edge - distance : edge + distance;

    if (!click) {
        // Uses the body's height, since without an arrow the window is no taller than that.
        const double y = clampInto(atBottom ? beyond - size.bodyHeight : beyond, available.top(),
                                   available.bottom() - size.bodyHeight);
        const double x = clampInto(available.right() - size.width, available.left(),
                                   available.right() - size.width);
        return parts(contentSize, size, x, y, ArrowEdge::None, size.width / 2, size.width / 2);
    }

    const double y = clampInto(atBottom ? beyond - size.height : beyond, available.top(),
                               available.bottom() - size.height);
    const bool atLeft = click->x() < available.center().x();
    double x = atLeft ? available.left() : available.right() - size.width;
    // Rounded before the tip is derived from it: parts rounds the frame's position too, and a tip
    // based on the unrounded x could miss the click by up to half a point.
    x = std::round(clampInto(x, available.left(), available.right() - size.width));
    const double tipX = clampInto(click->x() - x, L::borderWidth, size.width - L::borderWidth);
    return parts(contentSize, size, x, y, atBottom ? ArrowEdge::Bottom : ArrowEdge::Top, tipX,
                 arrowBaseFor(tipX, size.width));
}

BalloonPlacement placeBalloon(QSizeF contentSize, bool titleBar, const QRectF& anchor,
                              double distance, const QRectF& available) {
    const Size size = balloonSize(contentSize, titleBar);
    const double width = size.width;
    const double height = size.height;

    const double middle = anchor.center().x();
    const double below = anchor.bottom() + distance;
    const double above = anchor.top() - distance - height;
    // With an area from 0 to 1000, an anchor from 970 to 990, distance 4 and height 88, below
    // would span 994 to 1082 and above 878 to 966, so the balloon goes above.
    const bool fitsBelow = below >= available.top() && below + height <= available.bottom();
    const bool fitsAbove = above >= available.top() && above + height <= available.bottom();
    ArrowEdge edge = ArrowEdge::Top;
    double y = below;
    // When neither side fits, equal room keeps the balloon below.
    if (!fitsBelow &&
        (fitsAbove || available.bottom() - anchor.bottom() < anchor.top() - available.top())) {
        edge = ArrowEdge::Bottom;
        y = above;
    }
    // Moves the window only when neither side fitted; the chosen edge stays.
    y = clampInto(y, available.top(), available.bottom() - height);
    const double x =
        std::round(clampInto(middle - width / 2, available.left(), available.right() - width));
    // A tip near the window's side still keeps a border's width away from it.
    const double tipX = clampInto(middle - x, L::borderWidth, width - L::borderWidth);
    return parts(contentSize, size, x, y, edge, tipX, arrowBaseFor(tipX, width));
}

QPainterPath balloonOutline(const BalloonPlacement& p) {
    const double half = L::borderWidth / 2;
    const double r = L::cornerRadius;
    const double d = 2 * r;
    // The stroke is centred on the path, so half of it falls outside this rectangle and just
    // reaches the body's edge.
    const QRectF b = p.body.adjusted(half, half, -half, -half);
    const double tipX = p.arrowTip.x();
    const double baseX = p.arrowBaseX;
    const double halfBase = L::arrowBase / 2;

    // Clockwise from the top-left corner; arcs sweep negative angles (y points down).
    QPainterPath path;
    if (p.arrowEdge == ArrowEdge::None) {
        path.addRoundedRect(b, r, r);
        return path;
    }
    path.moveTo(b.left() + r, b.top());
    if (p.arrowEdge == ArrowEdge::Top) {
        path.lineTo(baseX - halfBase, b.top());
        // The tip is drawn half a border inside the window's edge for the same reason.
        path.lineTo(tipX, p.arrowTip.y() + half);
        path.lineTo(baseX + halfBase, b.top());
    }
    path.lineTo(b.right() - r, b.top());
    path.arcTo(QRectF(b.right() - d, b.top(), d, d), 90, -90);
    path.lineTo(b.right(), b.bottom() - r);
    path.arcTo(QRectF(b.right() - d, b.bottom() - d, d, d), 0, -90);
    // The bottom edge runs from right to left, so the base's right end comes first here.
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
