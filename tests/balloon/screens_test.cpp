// The monitors, their panels and their scales: which screen a balloon goes on, the room the
// panels leave on each, where a menu opens by itself, and a host's click point in Qt's points.
#include "platform/ui/screens/PanelAreas.h"
#include "platform/ui/statusitem/sni/HostPoint.h"
#include "tests/balloon/NamedCases.h"

#include <gtest/gtest.h>

using namespace platform::ui;
using platform::ui::sni::HostPointUnit;

namespace {

ScreenArea screen(QRectF geometry, double ratio = 1, bool primary = false) {
    return {geometry, geometry, ratio, primary};
}

// Two 1280x720 monitors side by side at 1x, the left one primary: a laptop and a monitor.
std::vector<ScreenArea> twoAtOne() {
    return {screen(QRectF(0, 0, 1280, 720), 1, true), screen(QRectF(1280, 0, 1280, 720))};
}

// The same at 2x: 5120x1440 device pixels; Qt keeps each screen's top-left at its device
// position.
std::vector<ScreenArea> twoAtTwo() {
    return {screen(QRectF(0, 0, 1280, 720), 2, true), screen(QRectF(2560, 0, 1280, 720), 2)};
}

struct MonitorCase {
    const char* name;
    std::vector<ScreenArea> screens;
    PanelFacts facts;
    std::optional<QPointF> anchor;
    std::size_t chosen;
    QRectF available; // of the chosen screen
};

class Monitors : public testing::TestWithParam<MonitorCase> {};

TEST_P(Monitors, PutTheBalloonOnThePanelsMonitorWithThatMonitorsRoom) {
    const MonitorCase& c = GetParam();
    std::vector<ScreenArea> screens = c.screens;
    applyPanelFacts(screens, c.facts);
    const auto chosen = balloonScreen(screens, c.anchor);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, c.chosen);
    EXPECT_EQ(screens[*chosen].available, c.available);
}

using Band = PanelFacts::Band;

INSTANTIATE_TEST_SUITE_P(
    Balloon, Monitors,
    testing::Values(
        // The panel on the right-hand monitor, not the primary one: the balloon goes there,
        // under that monitor's panel.
        MonitorCase{"PanelOnTheSecondMonitor",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 1280, 28)}}, {}},
                    std::nullopt,
                    1,
                    QRectF(1280, 28, 1280, 692)},
        MonitorCase{"BottomPanelOnTheSecondMonitor",
                    twoAtOne(),
                    {{Band{QRectF(1280, 676, 1280, 44)}}, {}},
                    std::nullopt,
                    1,
                    QRectF(1280, 0, 1280, 676)},
        // A panel on each: the tray host's wins, else the primary monitor's.
        MonitorCase{"TheTrayHostsPanelWins",
                    twoAtOne(),
                    {{Band{QRectF(0, 0, 1280, 28)}, Band{QRectF(1280, 692, 1280, 28), true}}, {}},
                    std::nullopt,
                    1,
                    QRectF(1280, 0, 1280, 692)},
        MonitorCase{"PanelsOnBothThePrimaryOnes",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 1280, 28)}, Band{QRectF(0, 0, 1280, 28)}}, {}},
                    std::nullopt,
                    0,
                    QRectF(0, 28, 1280, 692)},
        // Where the icon's place is known, its monitor; its own panel's room.
        MonitorCase{"TheAnchorsMonitor",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 1280, 28)}}, {}},
                    QPointF(1900, 10),
                    1,
                    QRectF(1280, 28, 1280, 692)},
        MonitorCase{"AnAnchorOnAMonitorWithoutPanel",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 1280, 28)}}, {}},
                    QPointF(100, 10),
                    0,
                    QRectF(0, 0, 1280, 720)},
        // An anchor no monitor shows (the screens changed since): as if there were none.
        MonitorCase{"AnAnchorOffEveryMonitor",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 1280, 28)}}, {}},
                    QPointF(2700, 10),
                    1,
                    QRectF(1280, 28, 1280, 692)},
        // Nothing reserved anywhere: the primary screen, wherever it is.
        MonitorCase{"NoPanelsThePrimary",
                    {screen(QRectF(0, 0, 1280, 720)), screen(QRectF(1280, 0, 1280, 720), 1, true)},
                    {},
                    std::nullopt,
                    1,
                    QRectF(1280, 0, 1280, 720)},
        // A panel across both monitors (or the older _NET_WM_STRUT, along the whole X
        // screen): room on each, its tray at its right end.
        MonitorCase{"APanelAcrossBothMonitors",
                    twoAtOne(),
                    {{Band{QRectF(0, 0, 2560, 28), true}}, {}},
                    std::nullopt,
                    1,
                    QRectF(1280, 28, 1280, 692)},
        MonitorCase{"ItsRoomOnTheOtherMonitorToo",
                    twoAtOne(),
                    {{Band{QRectF(0, 0, 2560, 28)}}, {}},
                    QPointF(600, 10),
                    0,
                    QRectF(0, 28, 1280, 692)},
        // A vertical panel's tray at its bottom end.
        MonitorCase{"AVerticalPanelsEnd",
                    {screen(QRectF(0, 0, 1280, 720), 1, true), screen(QRectF(0, 720, 1280, 720))},
                    {{Band{QRectF(0, 0, 48, 1440)}}, {}},
                    std::nullopt,
                    1,
                    QRectF(48, 720, 1232, 720)},
        // A panel along the right monitor's left edge, between the two.
        MonitorCase{"AVerticalPanelBetweenTheMonitors",
                    twoAtOne(),
                    {{Band{QRectF(1280, 0, 48, 720)}}, {}},
                    std::nullopt,
                    1,
                    QRectF(1328, 0, 1232, 720)},
        // mutter's per-monitor work areas (GNOME's top bar is no window of its own).
        MonitorCase{"MuttersWorkAreas",
                    twoAtOne(),
                    {{}, {QRectF(0, 32, 1280, 688), QRectF(1280, 0, 1280, 720)}},
                    std::nullopt,
                    0,
                    QRectF(0, 32, 1280, 688)},
        // At 2x the struts are device pixels: the right monitor's 56-pixel panel is 28
        // points under its top.
        MonitorCase{"TheSecondMonitorAtTwo",
                    twoAtTwo(),
                    {{Band{QRectF(2560, 0, 2560, 56)}}, {}},
                    std::nullopt,
                    1,
                    QRectF(2560, 28, 1280, 692)},
        // One screen: Qt's own available area stands, and the struts agree with it.
        MonitorCase{"OneScreenAsQtSaysIt",
                    {{QRectF(0, 0, 1280, 720), QRectF(0, 28, 1280, 692), 1, true}},
                    {{Band{QRectF(0, 0, 1280, 28)}}, {}},
                    std::nullopt,
                    0,
                    QRectF(0, 28, 1280, 692)}),
    CaseName());

TEST(Monitors, StrutBandsFromBothStrutProperties) {
    const QSizeF root(2560, 720);
    // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the start and end of each.
    EXPECT_EQ(strutBands({0, 0, 28, 0, 0, 0, 0, 0, 1280, 2559, 0, 0}, root),
              (std::vector<QRectF>{QRectF(1280, 0, 1280, 28)}));
    EXPECT_EQ(strutBands({48, 0, 0, 44, 0, 719, 0, 0, 0, 0, 0, 1279}, root),
              (std::vector<QRectF>{QRectF(0, 0, 48, 720), QRectF(0, 676, 1280, 44)}));
    // _NET_WM_STRUT: the whole edge.
    EXPECT_EQ(strutBands({0, 30, 0, 0}, root), (std::vector<QRectF>{QRectF(2530, 0, 30, 720)}));
    EXPECT_TRUE(strutBands({0, 0, 28}, root).empty());
    EXPECT_TRUE(strutBands({}, root).empty());
}

struct CornerCase {
    const char* name;
    std::vector<ScreenArea> screens;
    PanelFacts facts;
    QPointF corner; // of a 200x100 menu
};

class PanelCorners : public testing::TestWithParam<CornerCase> {};

TEST_P(PanelCorners, OpenAMenuOnThePanelsMonitor) {
    const CornerCase& c = GetParam();
    std::vector<ScreenArea> screens = c.screens;
    applyPanelFacts(screens, c.facts);
    EXPECT_EQ(panelCorner(screens, QSizeF(200, 100)), c.corner);
}

INSTANTIATE_TEST_SUITE_P(Menu, PanelCorners,
                         testing::Values(CornerCase{"UnderATopPanelOnTheSecondMonitor",
                                                    twoAtOne(),
                                                    {{Band{QRectF(1280, 0, 1280, 28)}}, {}},
                                                    QPointF(2360, 28)},
                                         CornerCase{"AboveABottomPanelOnTheSecondMonitor",
                                                    twoAtOne(),
                                                    {{Band{QRectF(1280, 676, 1280, 44)}}, {}},
                                                    QPointF(2360, 576)},
                                         CornerCase{"NoPanelThePrimarysCorner",
                                                    {screen(QRectF(0, 0, 1280, 720)),
                                                     screen(QRectF(1280, 0, 1280, 720), 1, true)},
                                                    {},
                                                    QPointF(2360, 0)}),
                         CaseName());

TEST(PanelCorners, NoneWithoutScreens) {
    EXPECT_EQ(panelCorner({}, QSizeF(200, 100)), std::nullopt);
}

struct HostPointCase {
    const char* name;
    const char* host;
    bool nativeScaling;
    QPoint passed;
    std::vector<ScreenArea> screens;
    std::optional<QPointF> logical;
};

class HostPoints : public testing::TestWithParam<HostPointCase> {};

TEST_P(HostPoints, AreTurnedIntoQtPointsByTheHostsUnit) {
    const HostPointCase& c = GetParam();
    EXPECT_EQ(
        sni::hostPointToLogical(c.passed, sni::hostPointUnit(c.host, c.nativeScaling), c.screens),
        c.logical);
}

// One 2560x1440 screen at 1.5x: 1707x960 points.
std::vector<ScreenArea> oneAtOneAndAHalf() {
    return {screen(QRectF(0, 0, 1707, 960), 1.5, true)};
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, HostPoints,
    testing::Values(
        // The icon at (3640, 31) in points on the right-hand monitor at 2x, device (4720, 62).
        HostPointCase{"GnomeDevicePixels", "gnome-shell", false, QPoint(4720, 62), twoAtTwo(),
                      QPointF(3640, 31)},
        HostPointCase{"GnomeNativeScaling", "gnome-shell", true, QPoint(2360, 31), twoAtTwo(),
                      QPointF(3640, 31)},
        HostPointCase{"PlasmaDevicePixels", "plasmashell", false, QPoint(4720, 62), twoAtTwo(),
                      QPointF(3640, 31)},
        HostPointCase{"LxqtItsOwnQtPoints", "lxqt-panel", false, QPoint(3640, 31), twoAtTwo(),
                      QPointF(3640, 31)},
        HostPointCase{"XfceGtkRootCoordinates", "panel-2-systray", false, QPoint(2360, 31),
                      twoAtTwo(), QPointF(3640, 31)},
        HostPointCase{"UnknownHostDevicePixels", "some-panel", false, QPoint(4720, 62), twoAtTwo(),
                      QPointF(3640, 31)},
        // The left monitor at 2x: device (2360, 62) is (1180, 31); as Qt points the same
        // numbers would lie in the gap between the monitors.
        HostPointCase{"GnomeOnTheLeftMonitor", "gnome-shell", false, QPoint(2360, 62), twoAtTwo(),
                      QPointF(1180, 31)},
        HostPointCase{"LxqtInTheGap", "lxqt-panel", false, QPoint(2000, 31), twoAtTwo(),
                      std::nullopt},
        // 1.5x: GTK's window scale is a whole number (1), the compositor's is not.
        HostPointCase{"GnomeDevicePixelsAtOneAndAHalf", "gnome-shell", false, QPoint(2400, 30),
                      oneAtOneAndAHalf(), QPointF(1600, 20)},
        HostPointCase{"GnomeNativeScalingAtOneAndAHalf", "gnome-shell", true, QPoint(1600, 20),
                      oneAtOneAndAHalf(), QPointF(1600, 20)},
        HostPointCase{"XfceAtOneAndAHalf", "xfce4-panel", false, QPoint(2400, 30),
                      oneAtOneAndAHalf(), QPointF(1600, 20)},
        // Plasma 6.3 on Wayland at 1.5x: its icon at device (1674, 1038) of a 1920x1080
        // output, 1280x720 points.
        HostPointCase{"PlasmaDevicePixelsAtOneAndAHalf",
                      "plasmashell",
                      false,
                      QPoint(1674, 1038),
                      {screen(QRectF(0, 0, 1280, 720), 1.5, true)},
                      QPointF(1116, 692)},
        // At 1x every unit agrees.
        HostPointCase{"XfceAtOne", "xfce4-panel", false, QPoint(1900, 14), twoAtOne(),
                      QPointF(1900, 14)},
        // waybar passes the point inside its icon.
        HostPointCase{"WaybarsPointIsNotOnTheScreen", "waybar", false, QPoint(12, 10), twoAtOne(),
                      std::nullopt},
        // A point no screen shows.
        HostPointCase{"OffEveryScreen", "plasmashell", false, QPoint(5200, 10), twoAtTwo(),
                      std::nullopt}),
    CaseName());

} // namespace
