#include "platform/ui/balloon/BalloonWindow.h"
#include "platform/ui/balloon/QtBalloonFactory.h"
#include "tests/balloon/NamedCases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <tuple>

using namespace platform::ui;

namespace {

// The shared content view, as the agent has it: a fixed-size view holding a text and, for
// the press tests, a button that takes its own presses.
struct Content {
    std::unique_ptr<QWidget> view = std::make_unique<QWidget>();
    QLabel* text = new QLabel(QStringLiteral("Backup finished"), view.get());
    QPushButton* button = new QPushButton(QStringLiteral("OK"), view.get());
    Content() {
        view->setFixedSize(200, 50);
        text->setGeometry(0, 0, 120, 50);
        button->setGeometry(140, 10, 50, 30);
    }
};

void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QAbstractButton* closeButton(BalloonWindow& w) {
    return w.findChild<QAbstractButton*>(QStringLiteral("balloonCloseButton"));
}

void press(QWidget& window, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    // Through the platform window, so Qt picks the child under the point as for a real press.
    QPointer<QWidget> alive(&window);
    QTest::mousePress(window.windowHandle(), button, {}, at);
    if (alive)
        QTest::mouseRelease(window.windowHandle(), button, {}, at);
}

struct PositionCase {
    const char* name;
    std::optional<QPointF> attach;
    bool closable;
    QRect frame; // screen 800 x 800
    std::optional<QPointF> tip;
    QPoint contentAt;
};

class Position : public testing::TestWithParam<PositionCase> {};

TEST_P(Position, SizeFromTheContentAndTipBelowTheItem) {
    const PositionCase& c = GetParam();
    Content content;
    BalloonWindow w(content.view.get(), c.attach, 5.0, c.closable);
    w.show();
    EXPECT_EQ(w.geometry(), c.frame);
    EXPECT_EQ(w.arrowTip(), c.tip);
    EXPECT_EQ(content.view->geometry(), QRect(c.contentAt, QSize(200, 50)));
    EXPECT_EQ(closeButton(w) != nullptr, c.closable);
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Position,
    testing::Values(
        // Item's bottom edge middle at (400, 20): the tip 5 below it, centred, 204 x 70.
        PositionCase{"Below", QPointF(400, 20), false, QRect(298, 25, 204, 70), QPointF(400, 25),
                     QPoint(2, 18)},
        PositionCase{"BelowWithTitleBar", QPointF(400, 20), true, QRect(298, 25, 204, 88),
                     QPointF(400, 25), QPoint(2, 36)},
        // An item at the bottom of the screen: the balloon stands above it, arrow down.
        PositionCase{"FlippedAbove", QPointF(400, 800), false, QRect(298, 725, 204, 70),
                     QPointF(400, 795), QPoint(2, 2)},
        // Nothing known: no arrow, in the top-right corner, clear of a panel there.
        PositionCase{"UnknownItem", std::nullopt, false, QRect(596, 29, 204, 54), std::nullopt,
                     QPoint(2, 2)}),
    CaseName());

// What the controller passes as the status item's frame, through the factory.
struct FactoryCase {
    const char* name;
    std::optional<Rect> itemFrame;
    QRect frame; // screen 800 x 800, balloon 204 x 70 (54 without an arrow)
    std::optional<QPointF> tip;
};

class FromFactory : public testing::TestWithParam<FactoryCase> {};

TEST_P(FromFactory, ItemFrameClickOrNothing) {
    const FactoryCase& c = GetParam();
    struct : BalloonDelegate {
        void mouseDown() override {}
        void balloonWillClose() override {}
    } delegate;
    Content content;
    QtBalloonFactory factory(content.view.get());
    const std::unique_ptr<Balloon> balloon = factory.make(c.itemFrame, 5.0, false, delegate);
    balloon->makeKeyAndOrderFront();
    auto* window = qobject_cast<BalloonWindow*>(content.view->parentWidget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), c.frame);
    EXPECT_EQ(window->arrowTip(), c.tip);
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, FromFactory,
    testing::Values(
        // A tray icon's frame: below its middle, as ever.
        FactoryCase{"IconFrame", Rect{388, 0, 24, 24}, QRect(298, 29, 204, 70), QPointF(400, 29)},
        // A frame of one point: where a tray host reported a click; here on a bottom panel
        // 20 thick, so the balloon stands 5 above it in the bottom-right corner.
        FactoryCase{"ClickOnABottomPanel", Rect{790, 790, 1, 1}, QRect(596, 705, 204, 70),
                    QPointF(790, 775)},
        FactoryCase{"Unknown", std::nullopt, QRect(596, 29, 204, 54), std::nullopt}),
    CaseName());

// A status item whose place the test moves.
struct MovableItem : StatusItem {
    Rect at;
    bool setImage(const std::string&) override { return true; }
    bool setAlternateImage(const std::string&) override { return true; }
    void setMenu(StatusMenu&) override {}
    void setToolTip(const std::string&) override {}
    void setHighlightMode(bool) override {}
    Rect frame() const override { return at; }
};

TEST(Balloon, FollowsTheScreensToWhereTheItemIsNowKeepingItsContent) {
    struct : BalloonDelegate {
        void mouseDown() override {}
        void balloonWillClose() override {}
    } delegate;
    Content content;
    MovableItem item;
    item.at = Rect{388, 0, 24, 24};
    QtBalloonFactory factory(content.view.get(), &item);
    const std::unique_ptr<Balloon> balloon = factory.make(item.at, 5.0, true, delegate);
    balloon->makeKeyAndOrderFront();
    auto* window = qobject_cast<BalloonWindow*>(content.view->parentWidget());
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->arrowTip(), QPointF(400, 29));
    QScreen* screen = QGuiApplication::primaryScreen();
    // Qt's offscreen platform changes no screens: the test tells of a change as Qt would.
    const std::vector<std::tuple<const char*, Rect, std::function<void()>, std::optional<QPointF>>>
        changes = {
            // The panel moved the icon with it.
            {"the screen resized", Rect{688, 0, 24, 24},
             [&] { emit screen->geometryChanged(screen->geometry()); }, QPointF(700, 29)},
            // The host's click is forgotten with the screens: the panel's corner, no arrow.
            {"a screen went", Rect{}, [&] { emit qGuiApp->screenRemoved(screen); }, std::nullopt},
            {"the work area changed", Rect{88, 776, 24, 24},
             [&] { emit screen->availableGeometryChanged(screen->availableGeometry()); },
             QPointF(100, 771)},
        };
    for (const auto& [what, now, change, tip] : changes) {
        item.at = now;
        change();
        QTest::qWait(20);
        EXPECT_EQ(window->arrowTip(), tip) << what;
        EXPECT_TRUE(window->isVisible()) << what;
        EXPECT_EQ(content.view->parentWidget(), window) << what;
        EXPECT_NE(closeButton(*window), nullptr) << what;
        EXPECT_TRUE(screen->geometry().contains(window->geometry())) << what;
    }
}

TEST(Balloon, WithoutTheItemKeepsItsAnchorWhileItsScreenStays) {
    Content content;
    BalloonWindow w(content.view.get(), QPointF(400, 20), 5.0, false);
    w.show();
    emit QGuiApplication::primaryScreen()->availableGeometryChanged(QRect(0, 0, 800, 800));
    QTest::qWait(20);
    EXPECT_EQ(w.arrowTip(), QPointF(400, 25));
}

TEST(Balloon, ItemFrameFlipsAboveOntoTheItemsTopEdge) {
    Content content;
    BalloonWindow w(content.view.get(), BalloonItemFrame{QRectF(390, 776, 20, 24)}, 5.0, false);
    EXPECT_EQ(w.arrowTip(), QPointF(400, 771));
    EXPECT_EQ(w.placement().arrowEdge, ArrowEdge::Bottom);
}

TEST(Balloon, DrawsTheDarkBodyAndWhiteBorderOnAClearBackground) {
    Content content;
    content.text->hide();
    content.button->hide();
    BalloonWindow w(content.view.get(), QPointF(400, 20), 5.0, false);
    w.show();
    EXPECT_TRUE(w.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(w.borderColor(), QColor(Qt::white));
    const QImage image = w.grab().toImage();
    ASSERT_EQ(image.size(), QSize(204, 70));

    const auto isBody = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return std::abs(c.alphaF() - 0.75f) < 0.02f && std::abs(c.redF() - 0.1f) < 0.02f &&
               c.red() == c.green() && c.green() == c.blue();
    };
    const auto isBorder = [&](int x, int y) { return image.pixelColor(x, y) == w.borderColor(); };
    const auto isClear = [&](int x, int y) { return image.pixelColor(x, y).alpha() == 0; };

    // Tip at the top middle (x 102), border 2 wide down the sides and along the bottom.
    EXPECT_TRUE(isBorder(102, 1));
    EXPECT_TRUE(isBorder(0, 40) && isBorder(1, 40) && isBorder(203, 40));
    EXPECT_TRUE(isBorder(102, 68) && isBorder(102, 69));
    // Body inside the arrow, under the content and in the margins.
    EXPECT_TRUE(isBody(102, 12));
    EXPECT_TRUE(isBody(2, 40) && isBody(100, 40) && isBody(102, 67));
    // Clear beside the arrow and outside the rounded corners.
    EXPECT_TRUE(isClear(80, 8) && isClear(124, 8));
    EXPECT_TRUE(isClear(0, 16) && isClear(203, 16) && isClear(0, 69) && isClear(203, 69));
}

// Run with QT_SCALE_FACTOR=2 (its own CTest entry): sizes stay in points, the drawing is
// made at the device's pixels rather than blown up.
TEST(BalloonAtScaleTwo, KeepsItsSizeInPointsAndDrawsAtDevicePixels) {
    if (qApp->devicePixelRatio() != 2)
        GTEST_SKIP() << "needs QT_SCALE_FACTOR=2";
    Content content;
    content.button->hide();
    BalloonWindow w(content.view.get(), std::nullopt, 5.0, false);
    w.show();
    // The 800-pixel offscreen screen is 400 points wide: the top-right corner, no arrow.
    EXPECT_EQ(w.geometry(), QRect(196, 29, 204, 54));
    const QImage image = w.grab().toImage();
    EXPECT_EQ(image.size(), QSize(408, 108));
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    // The border is 2 points, 4 pixels, down the middle of the side.
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(image.pixelColor(x, 80), QColor(Qt::white)) << x;
    EXPECT_LT(image.pixelColor(4, 80).red(), 60);
    // Blown up from points, every aligned 2 x 2 block of pixels would be one colour; drawn
    // at the device's pixels, the text's and the corners' edges split many of them.
    int split = 0;
    for (int y = 0; y + 1 < image.height(); y += 2)
        for (int x = 0; x + 1 < image.width(); x += 2) {
            const QRgb p = image.pixel(x, y);
            split += (image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                      image.pixel(x + 1, y + 1) != p)
                         ? 1
                         : 0;
        }
    EXPECT_GT(split, 50);
}

TEST(Balloon, StaysOutOfTheWayOfApplicationWindows) {
    Content content;
    BalloonWindow w(content.view.get(), QPointF(400, 20), 5.0, true);
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool); // no taskbar entry
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(flags & Qt::NoDropShadowWindowHint);
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);

    // Never the keyboard focus: not on showing, nor by a window manager (WM_HINTS input is
    // false). The focus itself is checked on a real X display (display_test.cpp); Qt's
    // offscreen platform activates every window it shows.
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(Balloon, CannotBeMadeWithoutContent) {
    EXPECT_THROW(BalloonWindow(nullptr, QPointF(0, 0), 5.0, false), std::invalid_argument);
}

// How a balloon goes away, and what it says on the way.
struct GoingCase {
    const char* name;
    bool closable;
    void (*how)(BalloonWindow&);
    int willClose;
    bool deletesItself;
};

class Going : public testing::TestWithParam<GoingCase> {};

TEST_P(Going, OnlyTheCloseButtonSaysWillClose) {
    const GoingCase& c = GetParam();
    Content content;
    auto* w = new BalloonWindow(content.view.get(), QPointF(400, 20), 5.0, c.closable);
    QPointer<BalloonWindow> alive(w);
    QSignalSpy willClose(w, &BalloonWindow::willClose);
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    w->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));

    c.how(*w);
    EXPECT_FALSE(w->isVisible());
    runDeferredDeletes();
    EXPECT_EQ(willClose.count(), c.willClose);
    EXPECT_EQ(alive.isNull(), c.deletesItself);
    EXPECT_EQ(lastWindowClosed.count(), 0); // closing a balloon never ends the application
    delete alive.data();
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Going,
    testing::Values(
        GoingCase{"CloseButton", true,
                  [](BalloonWindow& w) { QTest::mouseClick(closeButton(w), Qt::LeftButton); }, 1,
                  true},
        GoingCase{"HideClosable", true, [](BalloonWindow& w) { w.hide(); }, 0, false},
        GoingCase{"HideBorderless", false, [](BalloonWindow& w) { w.hide(); }, 0, false},
        // A borderless balloon has no close control; closing it is hiding it.
        GoingCase{"CloseBorderless", false, [](BalloonWindow& w) { w.close(); }, 0, false}),
    CaseName());

TEST(Balloon, DestroyingItSaysNothing) {
    Content content;
    auto w = std::make_unique<BalloonWindow>(content.view.get(), QPointF(400, 20), 5.0, true);
    QSignalSpy willClose(w.get(), &BalloonWindow::willClose);
    w->show();
    w.reset();
    EXPECT_EQ(willClose.count(), 0);
}

struct PressCase {
    const char* name;
    bool closable;
    QPoint at; // window coordinates; content at (2, 18), or (2, 36) below a title bar
    Qt::MouseButton button;
    int mouseDowns;
};

class Press : public testing::TestWithParam<PressCase> {};

TEST_P(Press, MouseDownOnlyForPressesNoChildTakes) {
    const PressCase& c = GetParam();
    Content content;
    BalloonWindow w(content.view.get(), QPointF(400, 20), 5.0, c.closable);
    QSignalSpy mouseDown(&w, &BalloonWindow::mouseDown);
    QSignalSpy buttonClicked(content.button, &QAbstractButton::clicked);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    press(w, c.at, c.button);
    EXPECT_EQ(mouseDown.count(), c.mouseDowns);
    EXPECT_TRUE(w.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Press,
    testing::Values(PressCase{"Margin", false, {1, 40}, Qt::LeftButton, 1},
                    PressCase{"Arrow", false, {102, 10}, Qt::LeftButton, 1},
                    PressCase{"TextPassesItOn", false, {60, 40}, Qt::LeftButton, 1},
                    PressCase{"ButtonTakesIt", false, {167, 43}, Qt::LeftButton, 0},
                    PressCase{"ClearBesideTheArrow", false, {20, 8}, Qt::LeftButton, 0},
                    PressCase{"RightButton", false, {60, 40}, Qt::RightButton, 0},
                    PressCase{"TitleBar", true, {60, 26}, Qt::LeftButton, 0},
                    PressCase{"TextBelowTitleBar", true, {60, 60}, Qt::LeftButton, 1}),
    CaseName());

TEST(Balloon, OwnerMayDeleteItFromEitherSignal) {
    Content content;
    {
        auto* w = new BalloonWindow(content.view.get(), QPointF(400, 20), 5.0, false);
        QPointer<BalloonWindow> alive(w);
        QObject::connect(w, &BalloonWindow::mouseDown, [&] { delete alive.data(); });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        press(*w, QPoint(60, 40));
        EXPECT_TRUE(alive.isNull());
    }
    {
        auto* w = new BalloonWindow(content.view.get(), QPointF(400, 20), 5.0, true);
        QPointer<BalloonWindow> alive(w);
        QObject::connect(w, &BalloonWindow::willClose, [&] { delete alive.data(); });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::mouseClick(closeButton(*w), Qt::LeftButton);
        runDeferredDeletes();
        EXPECT_TRUE(alive.isNull());
    }
    EXPECT_EQ(content.view->parentWidget(), nullptr);
}

TEST(Balloon, HandsTheContentBackForTheNextBalloon) {
    Content content;
    QWidget* view = content.view.get();
    {
        BalloonWindow first(view, QPointF(400, 20), 5.0, false);
        first.show();
        EXPECT_TRUE(view->isVisible());
    }
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->size(), QSize(200, 50));

    // Closed by its button, the first is deleted later, after the next one took the view:
    // the view must stay with the next one.
    auto* closed = new BalloonWindow(view, QPointF(400, 20), 5.0, true);
    closed->show();
    QTest::mouseClick(closeButton(*closed), Qt::LeftButton);
    BalloonWindow next(view, QPointF(400, 20), 5.0, false);
    next.show();
    runDeferredDeletes();
    EXPECT_EQ(view->parentWidget(), &next);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->geometry(), QRect(2, 18, 200, 50));
}

TEST(Balloon, FollowsTheContentsSize) {
    // Not sized by its owner: the balloon takes the content's size hint and follows it.
    auto view = std::make_unique<QWidget>();
    auto* text = new QLabel(QStringLiteral("short"));
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    BalloonWindow w(view.get(), QPointF(400, 20), 5.0, false);
    w.show();
    EXPECT_EQ(w.size(), view->sizeHint() + QSize(4, 20));

    text->setText(QStringLiteral("a much longer text than before"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.size() == view->sizeHint() + QSize(4, 20); }));
    EXPECT_EQ(w.arrowTip(), QPointF(400, 25));

    // Sized by its owner later: that size wins, and the balloon stays centred.
    view->resize(300, 80);
    EXPECT_EQ(w.geometry(), QRect(248, 25, 304, 100));
}

} // namespace
