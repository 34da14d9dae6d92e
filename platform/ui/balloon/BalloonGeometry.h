#pragma once
// Where a balloon goes on the screen and the outline it draws: pure geometry, no display
// needed. All sizes in points (Qt's device-independent pixels), y pointing down.

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

namespace platform::ui {

// The balloon's look.
struct BalloonLook {
    static constexpr double margin = 2; // content to the body's edge, every side
    static constexpr double borderWidth = 2;
    static constexpr double cornerRadius = 8; // also the corners beside the arrow
    static constexpr double arrowBase = 20;
    static constexpr double arrowLength = 16;
    static constexpr double titleBarHeight = 18; // closable balloons only
};

// Top: the balloon hangs below what it points at, arrow on its top edge pointing up.
// Bottom: it stands above it, arrow on its bottom edge pointing down.
// None: it points at nothing (where the item is, nobody tells): no arrow at all.
enum class ArrowEdge { Top, Bottom, None };

struct BalloonPlacement {
    QRectF frame; // the window, screen coordinates (whole points)
    ArrowEdge arrowEdge = ArrowEdge::Top;
    QPointF arrowTip;      // window coordinates, on the top or bottom edge (no arrow: unused)
    double arrowBaseX = 0; // middle of the arrow's base, window coordinates
    QRectF body;           // the rounded part without the arrow, window coordinates
    QRectF titleBar;       // empty unless there is one, window coordinates
    QRectF content;        // window coordinates
};

// Places a balloon for a content of contentSize. anchor: what it points at, screen
// coordinates: a point (an empty rectangle) or an item's frame, whose bottom edge a balloon
// below hangs from and whose top edge a balloon above stands on; the arrow's tip lies
// `distance` beyond that edge, at the anchor's horizontal middle. Below is preferred; above
// when below would leave `available`; when neither fits, the side with more room, moved to
// stay on the screen. The window moves sideways to stay inside `available` too; the tip
// still points at the anchor, the base keeping to the straight part of the edge between the
// rounded corners (the arrow leans where they part).
BalloonPlacement placeBalloon(QSizeF contentSize, bool titleBar, const QRectF& anchor,
                              double distance, const QRectF& available);

// How thick a panel is taken to be at most when only a click on it tells where it is.
inline constexpr double maxPanelThickness = 64;
// How thick a panel is taken to be, to keep clear of it, when nothing tells.
inline constexpr double typicalPanelThickness = 24;

// Places a balloon for an item whose place the desktop does not tell (a tray host that is
// a D-Bus service) in the corner of the screen where trays sit, on the panel's side.
// click: a point on the icon a host passed with a click on it (or the pointer as a host
// opened the menu), if any. screen: the whole screen; available: the screen less the panels'
// reserved area.
// - The panel's side: the one reserved area lies on when only the top or only the bottom has
//   some; else the click's half of the screen; else the top.
// - The panel's inner edge: the reserved area's edge; else, with a click, twice the click's
//   distance from the screen's edge (the click taken as on the icon, in the middle of the
//   panel; at most maxPanelThickness); else typicalPanelThickness in from the screen's edge.
// - With a click, the balloon goes into the corner nearer it, hanging below the edge (top)
//   or standing above it (bottom) with the arrow's tip `distance` beyond the edge, leaning
//   towards the click. Without one, nobody knows where the icon is, so no arrow points
//   anywhere: the balloon stands in the right-hand corner (where trays sit), `distance` clear
//   of the edge.
BalloonPlacement placeBalloonInPanelCorner(QSizeF contentSize, bool titleBar,
                                           std::optional<QPointF> click, double distance,
                                           const QRectF& screen, const QRectF& available);

// Body and arrow (if any) as one closed outline, inset by half the border width so that a border
// stroked along it stays inside the window.
QPainterPath balloonOutline(const BalloonPlacement& placement);

} // namespace platform::ui
