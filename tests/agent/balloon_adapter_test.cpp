// The controller's balloons on the real window, offscreen: where it hangs, and the one
// content view passed from balloon to balloon as the controller closes and opens them.
#include "platform/ui/balloon/BalloonWindow.h"
#include "platform/ui/balloon/QtBalloonFactory.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Counts presses and closes apart, so a test can tell an answer from a dismissal.
struct Delegate : BalloonDelegate {
    int presses = 0;
    int closes = 0;
    void mouseDown() override { ++presses; }
    void balloonWillClose() override { ++closes; }
};

class BalloonAdapter : public testing::Test {
  protected:
    // The platform variable must be set before the QApplication is built, which reads it then. The
    // application keeps references to argc and argv, so they are static like the application
    // itself, and there is one for the whole suite.
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "balloon_adapter_test";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
    // Hidden windows are passed over, because a dismissed one can still be among the top-level
    // widgets until its deferred deletion runs. Null if none is visible; with several, the last
    // one found wins.
    static BalloonWindow* window() {
        BalloonWindow* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<BalloonWindow*>(w); b && b->isVisible())
                found = b;
        return found;
    }
    // The content starts without a parent and is owned by the fixture; the factory only gets a
    // plain pointer to it.
    void SetUp() override {
        content = std::make_unique<QWidget>();
        content->setFixedSize(200, 50);
        label = new QLabel(content.get());
        factory = std::make_unique<QtBalloonFactory>(content.get());
    }
    // No event loop runs between tests, so deletions the windows have asked for are carried out
    // here, while the content and the factory still exist.
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::unique_ptr<QWidget> content;
    // Owned by content as its child; not to be deleted separately.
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
    // Across, 300 + 24 / 2 = 312; down, the bottom edge at 0 + 22 plus the distance of 5 gives 27.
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
    // Made without an item frame, the case where there is no place to point at.
    auto second = factory->make(std::nullopt, 5.0, true, delegate);
    second->makeKeyAndOrderFront();
    // Runs the first window's pending deletion only now, after the content has moved on, which is
    // the order that could pull the content away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    BalloonWindow* w2 = window();
    ASSERT_TRUE(w2);
    // w1 may point to a deleted window by now, so it is only compared, never used.
    EXPECT_NE(w1, w2);
    EXPECT_EQ(content->parentWidget(), w2) << "the old window's end must not take it back";

    emit w2->mouseDown(); // the window's own press handling is tested with the window
    EXPECT_EQ(delegate.presses, 1);

    w2->close(); // the close button's way
    EXPECT_EQ(delegate.closes, 1);
    // The balloon object goes first and the window after it, in the deferred deletion on the next
    // line.
    second.reset(); // the controller lets go; the window deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The content has outlived its window and stands alone again; had it still been a child, Qt
    // would have deleted it with the window.
    EXPECT_EQ(content->parentWidget(), nullptr);
}

// The accessible child of iface with that role and name, or null.
QAccessibleInterface* childNamed(QAccessibleInterface* iface, QAccessible::Role role,
                                 const QString& name) {
    // Looks at direct children only and returns the first that matches, so a button nested deeper
    // is not found.
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i);
            child && child->role() == role && child->text(QAccessible::Name) == name)
            return child;
    return nullptr;
}

TEST_F(BalloonAdapter, AnOfferIsANotificationNamedWithItsTextWhosePushButtonsActAsClicksDo) {
    auto balloon = factory->make(Rect{300, 0, 24, 22}, 5.0, true, delegate);
    // The accessible name is one line while the visible text has a line break, so the checks below
    // show which of the two the window passes on.
    label->setAccessibleName("Update ready. Click here.");
    label->setText("Update ready.\nClick here.");
    balloon->makeKeyAndOrderFront();
    BalloonWindow* w = window();
    ASSERT_TRUE(w);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), "Update ready. Click here.");

    QAccessibleInterface* text =
        childNamed(iface, QAccessible::PushButton, "Update ready. Click here.");
    ASSERT_TRUE(text) << "the text is a push button";
    ASSERT_TRUE(text->actionInterface());
    text->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits with the event loop running, so a press delivered later by an event is counted too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.presses == 1; })) << "pressed as a click";

    QAccessibleInterface* close = childNamed(iface, QAccessible::PushButton, "Close");
    ASSERT_TRUE(close);
    close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.closes == 1; }));
    // Still the one press from before: the close button must not reach the delegate as a click on
    // the offer.
    EXPECT_EQ(delegate.presses, 1) << "closing is no answer";
    balloon.reset();
}

TEST_F(BalloonAdapter, APlainBalloonsTextIsNoButton) {
    auto balloon = factory->make(Rect{300, 0, 24, 22}, 5.0, false, delegate);
    // No accessible name is set this time, so the notification's name has to come from the visible
    // text.
    label->setText("Backup finished");
    balloon->makeKeyAndOrderFront();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window());
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Notification);
    EXPECT_EQ(iface->text(QAccessible::Name), "Backup finished");
    EXPECT_FALSE(childNamed(iface, QAccessible::PushButton, "Backup finished"));
}

TEST_F(BalloonAdapter, ADismissedBalloonLeavesNothingInQtsAccessibilityCache) {
    // Dismissed three ways: by the controller (timer, click), and closed.
    for (bool closeIt : {false, false, true}) {
        SCOPED_TRACE(closeIt ? "closed" : "dismissed");
        auto balloon = factory->make(Rect{300, 0, 24, 22}, 5.0, closeIt, delegate);
        label->setText("text");
        balloon->makeKeyAndOrderFront();
        BalloonWindow* w = window();
        ASSERT_TRUE(w);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(iface && iface->isValid());
        // Taken while the window lives: the interface pointer must not be used after the window is
        // gone, but the id can still be looked up.
        const QAccessible::Id id = QAccessible::uniqueId(iface);
        if (closeIt)
            w->close();
        else
            balloon->hide();
        balloon.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr)
            << "a dead window's entry would stand for the next window at its address";
    }
}

} // namespace
