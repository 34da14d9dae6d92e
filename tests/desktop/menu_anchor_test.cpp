// The status menu opened through its anchor window (where a popup gets no keyboard of its
// own), on Qt's offscreen platform, which gives a window the focus as it shows: the menu
// opens only with the focus, keys work in it, and it never stays open once the focus goes
// elsewhere, so the agent's menu mode always ends. And a click on an item that no motion
// came before chooses it.
#include "platform/ui/statusitem/MenuAnchor.h"
#include "platform/ui/statusitem/MenuTap.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace std::chrono_literals;
using platform::ui::MenuAnchor;

namespace {

bool spinUntil(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A menu like the status menu: a hidden item first (the update offer's, until an offer
// shows), then commands; counts its openings and closings as the run loop's menu mode does.
struct Menu {
    QMenu menu;
    QAction* offer = menu.addAction("Install Update");
    QAction* backUp = menu.addAction("Back Up Now");
    QAction* restore = menu.addAction("Restore Files…");
    QStringList chosen;
    int open = 0;
    Menu() {
        offer->setVisible(false);
        QObject::connect(&menu, &QMenu::triggered,
                         [this](QAction* a) { chosen.append(a->text()); });
        QObject::connect(&menu, &QMenu::aboutToShow, [this] { ++open; });
        QObject::connect(&menu, &QMenu::aboutToHide, [this] { --open; });
    }
};

TEST(MenuAnchor, OpensWithTheFocusAndTakesArrowsEnterAndEscape) {
    Menu m;
    MenuAnchor anchor(m.menu, 5s, 60s);
    anchor.open({100, 40}, "launcher-1");
    ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); }));
    EXPECT_TRUE(anchor.window().isVisible());
    EXPECT_EQ(m.menu.pos(), QPoint(100, 40));
    EXPECT_FALSE(anchor.waiting());
    // The first command that shows is current: Enter would choose it. The pointer's first
    // news beside the menu (the anchor window appearing under it) leaves it so.
    EXPECT_EQ(m.menu.activeAction(), m.backUp);
    const QPoint beside = m.menu.geometry().bottomRight() + QPoint(60, 60);
    QTest::mouseMove(&m.menu, m.menu.mapFromGlobal(beside));
    EXPECT_EQ(m.menu.activeAction(), m.backUp);

    // Down and Enter choose the next one; the menu and its window go.
    QTest::keyClick(&m.menu, Qt::Key_Down);
    QTest::keyClick(&m.menu, Qt::Key_Return);
    EXPECT_EQ(m.chosen, QStringList{"Restore Files…"});
    EXPECT_TRUE(spinUntil([&] { return !anchor.window().isVisible(); }));
    EXPECT_FALSE(m.menu.isVisible());
    EXPECT_EQ(m.open, 0);

    // Escape leaves it without a choice.
    anchor.open({100, 40}, {});
    ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); }));
    QTest::keyClick(&m.menu, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !anchor.window().isVisible(); }));
    EXPECT_FALSE(m.menu.isVisible());
    EXPECT_EQ(m.chosen.size(), 1);
    EXPECT_EQ(m.open, 0);
}

TEST(MenuAnchor, ClosesOnAClickBesideItOrWhenTheFocusGoesElsewhere) {
    Menu m;
    MenuAnchor anchor(m.menu, 5s, 60s);
    anchor.open({0, 0}, {});
    ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); }));
    // Asked again while open: still the one menu.
    anchor.open({50, 50}, {});
    QApplication::processEvents();
    EXPECT_EQ(m.open, 1);

    // A click beside the menu lands on the anchor window, which lies over the free area, and
    // closes the menu with no choice.
    QWindow* window = anchor.window().windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint beside = window->mapFromGlobal(m.menu.geometry().bottomRight() + QPoint(40, 40));
    ASSERT_TRUE(QRect(QPoint(), window->size()).contains(beside));
    QTest::mouseClick(window, Qt::LeftButton, {}, beside);
    EXPECT_TRUE(spinUntil([&] { return !m.menu.isVisible() && !anchor.window().isVisible(); }));
    EXPECT_EQ(m.open, 0);

    anchor.open({0, 0}, {});
    ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); }));

    // The user goes to another window (here one of ours; another program's is the same to
    // the anchor): the menu closes without a choice, and the menu mode ends.
    QWidget other;
    other.setGeometry(300, 300, 100, 100);
    other.show();
    other.activateWindow();
    EXPECT_TRUE(spinUntil([&] { return !m.menu.isVisible() && !anchor.window().isVisible(); }));
    EXPECT_EQ(m.open, 0);
    EXPECT_TRUE(m.chosen.isEmpty());
}

TEST(MenuAnchor, ClosesAfterAWhileWithNoKeyOrPointer) {
    // Hidden under the compositor's overview, it gets neither and the focus stays.
    Menu m;
    MenuAnchor anchor(m.menu, 5s, 300ms);
    anchor.open({0, 0}, {});
    ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return !m.menu.isVisible() && !anchor.window().isVisible(); }));
    EXPECT_EQ(m.open, 0);
    EXPECT_TRUE(m.chosen.isEmpty());
}

// A click on an item with no pointer motion before it (a tap, a warped pointer) chooses that
// item; a press on one and a release on another chooses the other; a disabled item and a
// click beside the items choose nothing.
TEST(StatusMenu, ATapChoosesTheItemItIsReleasedOn) {
    struct Case {
        const char* name;
        const char* pressOn;   // an item's text, or "" for beside the items
        const char* releaseOn; //
        QStringList chosen;
    };
    const std::vector<Case> cases = {
        {"tap", "Back Up Now", "Back Up Now", {"Back Up Now"}},
        {"dragged to another item", "Back Up Now", "Restore Files…", {"Restore Files…"}},
        {"disabled item", "Settings…", "Settings…", {}},
    };
    for (const Case& c : cases) {
        Menu m;
        m.menu.addAction("Settings…")->setEnabled(false);
        platform::ui::chooseOnTap(m.menu);
        platform::ui::chooseOnTap(m.menu); // once is enough
        m.menu.popup({100, 40});
        ASSERT_TRUE(spinUntil([&] { return m.menu.isVisible(); })) << c.name;
        const auto at = [&](const QString& text) {
            for (QAction* action : m.menu.actions())
                if (action->text() == text)
                    return m.menu.actionGeometry(action).center();
            return QPoint(-20, -20);
        };
        QTest::mousePress(&m.menu, Qt::LeftButton, {}, at(c.pressOn));
        EXPECT_TRUE(m.menu.isVisible()) << c.name << ": open between press and release";
        QTest::mouseRelease(&m.menu, Qt::LeftButton, {}, at(c.releaseOn));
        QApplication::processEvents();
        EXPECT_EQ(m.chosen, c.chosen) << c.name;
        if (!c.chosen.isEmpty()) {
            EXPECT_FALSE(m.menu.isVisible()) << c.name << ": closed by the choice";
            EXPECT_EQ(m.open, 0) << c.name;
        }
        m.menu.hide();
    }
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
