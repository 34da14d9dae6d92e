// The controller's balloons on the real window, offscreen: where it hangs, and the one
// content view passed from balloon to balloon as the controller closes and opens them.
#include "platform/ui/BalloonWindow.h"
#include "platform/ui/QtBalloonFactory.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

struct Delegate : BalloonDelegate {
    int presses = 0;
    int closes = 0;
    void mouseDown() override { ++presses; }
    void balloonWillClose() override { ++closes; }
};

class BalloonAdapter : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "balloon_adapter_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    static BalloonWindow* window() {
        BalloonWindow* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<BalloonWindow*>(w); b && b->isVisible())
                found = b;
        return found;
    }
    void SetUp() override {
        content = std::make_unique<QWidget>();
        content->setFixedSize(200, 50);
        label = new QLabel(content.get());
        factory = std::make_unique<QtBalloonFactory>(content.get());
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<QWidget> content;
    QLabel* label = nullptr;
    std::unique_ptr<QtBalloonFactory> factory;
    Delegate delegate;
};

TEST_F(BalloonAdapter, HangsItsArrowTipFivePointsBelowTheMiddleOfTheItemsBottomEdge) {
    auto balloon = factory->make(Rect{300, 0, 24, 22}, 5.0, false, delegate);
    ASSERT_TRUE(balloon);
    balloon->makeKeyAndOrderFront();
    BalloonWindow* w = window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->arrowTip(), QPointF(312, 27));
    EXPECT_EQ(content->parentWidget(), w);
    EXPECT_EQ(balloon->borderColor(), (Color{1, 1, 1, 1}));
}

TEST_F(BalloonAdapter, TheContentMovesStraightToTheNextBalloonAndClicksReachTheDelegate) {
    auto first = factory->make(Rect{300, 0, 24, 22}, 5.0, false, delegate);
    first->makeKeyAndOrderFront();
    BalloonWindow* w1 = window();
    // Closed and the next opened before the event loop runs again, as three texts in one
    // read do.
    first->hide();
    first.reset();
    auto second = factory->make(std::nullopt, 5.0, true, delegate);
    second->makeKeyAndOrderFront();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    BalloonWindow* w2 = window();
    ASSERT_TRUE(w2);
    EXPECT_NE(w1, w2);
    EXPECT_EQ(content->parentWidget(), w2) << "the old window's end must not take it back";

    emit w2->mouseDown(); // the window's own press handling is tested with the window
    EXPECT_EQ(delegate.presses, 1);

    w2->close(); // the close button's way
    EXPECT_EQ(delegate.closes, 1);
    second.reset(); // the controller lets go; the window deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(content->parentWidget(), nullptr);
}

} // namespace
