#include "platform/ui/balloon/BalloonGeometry.h"
#include "platform/ui/statusitem/PointerOnPanel.h"
#include "tests/balloon/NamedCases.h"

#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A content of 100 x 40 makes a window of 104 x 60 (margins 2, arrow 16).
const QSizeF content(100, 40);
const QRectF screen(0, 0, 1000, 800);

struct PlacementCase {
    const char* name;
    QRectF anchor;
    QRectF available;
    bool titleBar;
    QRectF frame;
    ArrowEdge edge;
    QPointF tipOnScreen;
};

QRectF point(double x, double y) {
    return QRectF(x, y, 0, 0);
}

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, KeepsTheTipOnTheAnchorAndTheWindowOnTheScreen) {
    const PlacementCase& c = GetParam();
    const BalloonPlacement p = placeBalloon(content, c.titleBar, c.anchor, 5, c.available);
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.arrowEdge, c.edge);
    EXPECT_EQ(p.frame.topLeft() + p.arrowTip, c.tipOnScreen);
    EXPECT_TRUE(c.available.contains(p.frame));
    // The tip is on the arrow's edge of the window; content and title bar inside the body,
    // 2 points from its sides.
    EXPECT_EQ(p.arrowTip.y(), c.edge == ArrowEdge::Top ? 0 : p.frame.height());
    EXPECT_EQ(p.content.size(), content);
    EXPECT_EQ(p.body.adjusted(2, 2, -2, -2), p.content.united(p.titleBar));
    EXPECT_EQ(p.body.height() + 16, p.frame.height());
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Placement,
    testing::Values(
        // Tray at the top: hangs below, centred, tip 5 below the middle of the item's bottom.
        PlacementCase{"TopTray", point(500, 24), screen, false, QRectF(448, 29, 104, 60),
                      ArrowEdge::Top, QPointF(500, 29)},
        PlacementCase{"TopTrayItemFrame", QRectF(488, 0, 24, 24), screen, false,
                      QRectF(448, 29, 104, 60), ArrowEdge::Top, QPointF(500, 29)},
        PlacementCase{"TitleBarMakesItTaller", point(500, 24), screen, true,
                      QRectF(448, 29, 104, 78), ArrowEdge::Top, QPointF(500, 29)},
        // Tray at the bottom: below would leave the screen, so it stands above.
        PlacementCase{"BottomTrayPoint", point(500, 800), screen, false, QRectF(448, 735, 104, 60),
                      ArrowEdge::Bottom, QPointF(500, 795)},
        PlacementCase{"BottomTrayItemFrameStandsOnItsTop", QRectF(488, 776, 24, 24), screen, false,
                      QRectF(448, 711, 104, 60), ArrowEdge::Bottom, QPointF(500, 771)},
        // Near the sides the window moves in; the tip still meets the anchor.
        PlacementCase{"NearRightEdge", point(995, 24), screen, false, QRectF(896, 29, 104, 60),
                      ArrowEdge::Top, QPointF(995, 29)},
        PlacementCase{"NearLeftEdge", point(6, 800), screen, false, QRectF(0, 735, 104, 60),
                      ArrowEdge::Bottom, QPointF(6, 795)},
        // A second screen to the right, with a panel at its top.
        PlacementCase{"SecondScreen", point(1990, 24), QRectF(1000, 24, 1000, 776), false,
                      QRectF(1896, 29, 104, 60), ArrowEdge::Top, QPointF(1990, 29)},
        // Too short for either side: the roomier side, moved to stay on the screen.
        PlacementCase{"NeitherSideFits", point(500, 30), QRectF(0, 0, 1000, 80), false,
                      QRectF(448, 20, 104, 60), ArrowEdge::Top, QPointF(500, 20)}),
    CaseName());

struct CornerCase {
    const char* name;
    std::optional<QPointF> click;
    QRectF screen;
    QRectF available;
    QRectF frame;
    ArrowEdge edge;
    QPointF tipOnScreen; // with an arrow
};

class Corner : public testing::TestWithParam<CornerCase> {};

TEST_P(Corner, PointsAtAClickOrAtNothing) {
    const CornerCase& c = GetParam();
    const BalloonPlacement p =
        placeBalloonInPanelCorner(content, false, c.click, 5, c.screen, c.available);
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.arrowEdge, c.edge);
    EXPECT_TRUE(c.available.contains(p.frame));
    EXPECT_EQ(p.content.size(), content);
    if (c.edge == ArrowEdge::None) {
        // The body is the whole window, and the outline has no point beyond the rounded body.
        EXPECT_EQ(p.body, QRectF(QPointF(0, 0), p.frame.size()));
        EXPECT_EQ(balloonOutline(p).boundingRect(), p.body.adjusted(1, 1, -1, -1));
        return;
    }
    EXPECT_EQ(p.frame.topLeft() + p.arrowTip, c.tipOnScreen);
    EXPECT_EQ(p.arrowTip.y(), c.edge == ArrowEdge::Top ? 0 : p.frame.height());
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Corner,
    testing::Values(
        // Nothing tells where the icon is: no arrow, the top-right corner, 5 clear of a
        // panel taken as 24 thick.
        CornerCase{"NothingKnown",
                   std::nullopt,
                   screen,
                   screen,
                   QRectF(896, 29, 104, 44),
                   ArrowEdge::None,
                   {}},
        // The reserved area tells the panel's side and edge, not where the icon is: no
        // arrow, 5 clear of that edge.
        CornerCase{"ReservedTop",
                   std::nullopt,
                   screen,
                   QRectF(0, 24, 1000, 776),
                   QRectF(896, 29, 104, 44),
                   ArrowEdge::None,
                   {}},
        CornerCase{"ReservedBottom",
                   std::nullopt,
                   screen,
                   QRectF(0, 0, 1000, 770),
                   QRectF(896, 721, 104, 44),
                   ArrowEdge::None,
                   {}},
        // A panel on the right besides one at the top: under the top one, left of the other.
        CornerCase{"ReservedTopAndRight",
                   std::nullopt,
                   screen,
                   QRectF(0, 32, 960, 768),
                   QRectF(856, 37, 104, 44),
                   ArrowEdge::None,
                   {}},
        // A click 12 below the top: a panel 24 thick; the tip 5 below it, at the click.
        CornerCase{"ClickOnATopPanel", QPointF(980, 12), screen, screen, QRectF(896, 29, 104, 60),
                   ArrowEdge::Top, QPointF(980, 29)},
        // A click 15 above the bottom: a panel 30 thick; the balloon stands 5 above it.
        CornerCase{"ClickOnABottomPanel", QPointF(980, 785), screen, screen,
                   QRectF(896, 705, 104, 60), ArrowEdge::Bottom, QPointF(980, 765)},
        // Where the reserved area is known, its edge wins over the estimate.
        CornerCase{"ClickAndReservedTop", QPointF(980, 12), screen, QRectF(0, 30, 1000, 770),
                   QRectF(896, 35, 104, 60), ArrowEdge::Top, QPointF(980, 35)},
        // A click the host gave in the panel's own coordinates (near the top) while only the
        // bottom is reserved: the reserved area tells the side.
        CornerCase{"ReservedBottomWinsOverTheClicksHalf", QPointF(980, 15), screen,
                   QRectF(0, 0, 1000, 770), QRectF(896, 705, 104, 60), ArrowEdge::Bottom,
                   QPointF(980, 765)},
        // A tray on the left of the panel: the left corner.
        CornerCase{"ClickOnTheLeft", QPointF(20, 12), screen, screen, QRectF(0, 29, 104, 60),
                   ArrowEdge::Top, QPointF(20, 29)},
        // The click left of the balloon: the arrow leans as far as the window goes.
        CornerCase{"ClickBesideTheBalloon", QPointF(700, 12), screen, screen,
                   QRectF(896, 29, 104, 60), ArrowEdge::Top, QPointF(898, 29)},
        // A click far from the edge is no panel's middle: the panel is taken as 64 thick.
        CornerCase{"ClickFarFromTheEdge", QPointF(980, 300), screen, screen,
                   QRectF(896, 69, 104, 60), ArrowEdge::Top, QPointF(980, 69)},
        CornerCase{"SecondScreen", QPointF(1990, 12), QRectF(1000, 0, 1000, 800),
                   QRectF(1000, 0, 1000, 800), QRectF(1896, 29, 104, 60), ArrowEdge::Top,
                   QPointF(1990, 29)}),
    CaseName());

// When the pointer tells where the icon is, as a host opens the item's menu: a top panel
// 30 thick reserved on a 1000 x 800 screen.
struct PointerCase {
    const char* name;
    DisplayServer display;
    QPoint pointer;
    QRect available;
    bool tells;
};

class Pointer : public testing::TestWithParam<PointerCase> {};

TEST_P(Pointer, TellsTheIconsPlaceOnlyOverAPanelOnARealXServer) {
    const PointerCase& c = GetParam();
    const auto at = pointerOnPanel(c.display, c.pointer, screen.toRect(), c.available);
    EXPECT_EQ(at.has_value(), c.tells);
    if (at) {
        EXPECT_EQ(*at, c.pointer);
    }
}

const QRect belowTopPanel(0, 30, 1000, 770);

INSTANTIATE_TEST_SUITE_P(
    Balloon, Pointer,
    testing::Values(
        PointerCase{"OverThePanel", DisplayServer::X11, QPoint(980, 12), belowTopPanel, true},
        // XWayland's pointer stays where X last saw it while the user clicks the
        // compositor's own panel.
        PointerCase{"XWayland", DisplayServer::XWayland, QPoint(980, 12), belowTopPanel, false},
        PointerCase{"NoPointerToRead", DisplayServer::Other, QPoint(980, 12), belowTopPanel, false},
        PointerCase{"OverTheDesktop", DisplayServer::X11, QPoint(500, 400), belowTopPanel, false},
        // Nothing reserved (sway): the pointer may be anywhere.
        PointerCase{"NothingReserved", DisplayServer::X11, QPoint(980, 12), screen.toRect(), false},
        PointerCase{"OffTheScreen", DisplayServer::X11, QPoint(1200, 12), belowTopPanel, false}),
    CaseName());

TEST(Placement, OddWidthsLandOnWholePointsWithTheTipStillOnTheAnchor) {
    const BalloonPlacement p = placeBalloon(QSizeF(101, 40), false, point(500, 24), 5, screen);
    EXPECT_EQ(p.frame.x(), std::round(p.frame.x()));
    EXPECT_EQ(p.frame.x() + p.arrowTip.x(), 500);
}

struct OutlineCase {
    const char* name;
    QPointF anchor;
    std::vector<QPointF> inside; // window coordinates
    std::vector<QPointF> outside;
};

class Outline : public testing::TestWithParam<OutlineCase> {};

TEST_P(Outline, IsBodyAndArrowWithRoundCorners) {
    const OutlineCase& c = GetParam();
    const BalloonPlacement p =
        placeBalloon(content, false, point(c.anchor.x(), c.anchor.y()), 5, screen);
    const QPainterPath path = balloonOutline(p);
    // Room for half the border all round.
    EXPECT_EQ(path.boundingRect(), QRectF(1, 1, 102, 58));
    for (const QPointF& at : c.inside)
        EXPECT_TRUE(path.contains(at)) << at.x() << "," << at.y();
    for (const QPointF& at : c.outside)
        EXPECT_FALSE(path.contains(at)) << at.x() << "," << at.y();
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Outline,
    testing::Values(
        // Arrow up in the middle (x 52): base 20 wide at y 17, tip at y 1.
        OutlineCase{"ArrowUp",
                    QPointF(500, 24),
                    {{52, 3}, {45, 16}, {59, 16}, {52, 40}, {3, 40}, {101, 40}, {52, 57}},
                    {{40, 16}, {64, 16}, {48, 4}, {2, 18}, {102, 18}, {2, 58}, {102, 58}}},
        // Arrow down: body on top, base at y 43, tip at y 59; every corner rounded.
        OutlineCase{"ArrowDown",
                    QPointF(500, 800),
                    {{52, 57}, {45, 44}, {52, 20}, {3, 20}},
                    {{40, 44}, {64, 44}, {2, 2}, {102, 2}, {2, 42}, {102, 42}}},
        // Anchor beyond the straight part: the base keeps off the rounded corner, the arrow
        // leans to reach the tip at x 99.
        OutlineCase{"ArrowLeansNearTheEdge",
                    QPointF(995, 24),
                    {{98, 3}, {80, 16}, {94, 16}},
                    {{102, 18}, {74, 16}, {97, 16}, {60, 16}}}),
    CaseName());

} // namespace
