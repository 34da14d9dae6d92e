// On a real X display with a tray host (run it under tests/support/with-tray-display.sh): a
// tray icon, a balloon hanging from it, and a screenshot of the whole screen, kept as
// balloon-<top|bottom|long>.png beside this test's binary in the build folder; then real
// clicks (xdotool) on the balloon and on its close button, while a window of the test's keeps
// the keyboard focus throughout.
//
//   balloon_display_test [closable] [long]
//
// long: the agent's own content view with a message of some 1,400 characters.

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/balloon/BalloonWindow.h"
#include "platform/ui/balloon/LabelTextField.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;

namespace {

bool closable = false;
bool longText = false;
// How long to wait for the tray host and the X server on a busy machine; no time is measured.
constexpr int patience = 20000; // ms

bool isWhite(QColor c) {
    return c.red() >= 220 && c.green() >= 220 && c.blue() >= 220;
}
bool isDark(QColor c) {
    return c.red() <= 60 && c.green() <= 60 && c.blue() <= 60;
}

QImage screenshot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// What a tool prints.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window manager hints of a window, as xprop prints them.
QString windowHints(const QWidget& w) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(w.winId()),
                QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE")});
}

// A left click at a screen point through the X server (xdotool), as a user's. The events
// come back while the test waits for their effect.
void click(QPoint at) {
    QProcess::startDetached(QStringLiteral("xdotool"),
                            {QStringLiteral("mousemove"), QString::number(at.x()),
                             QString::number(at.y()), QStringLiteral("click"),
                             QStringLiteral("1")});
}

TEST(BalloonOnDisplay, HangsFromTheTrayIcon) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, patience))
        << "no tray host on " << qgetenv("DISPLAY").constData();
    QPixmap picture(22, 22);
    picture.fill(QColor(230, 120, 20));
    QSystemTrayIcon icon{QIcon(picture)};
    icon.show();
    // The icon has its place once the tray host has docked it.
    QRect item;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            item = icon.geometry();
            return !item.isEmpty() && item.topLeft() != QPoint(0, 0);
        },
        patience))
        << "the tray icon was not docked";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const bool trayAtTop = item.center().y() < screen.center().y();

    // A window the user types in, with the keyboard focus, away from the balloon.
    QLineEdit editor;
    editor.setGeometry(20, screen.center().y(), 200, 30);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    const auto keepsTheKeyboard = [&editor] {
        return QGuiApplication::focusWindow() == editor.windowHandle() &&
               run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed() ==
                   QString::number(editor.winId());
    };

    QLabel label(QStringLiteral("Backup finished: 12 files"));
    label.setFixedSize(240, 60);
    label.setAlignment(Qt::AlignCenter);
    QWidget* contentView = &label;
    // The agent's view, made, filled and shown in the order the agent does it.
    std::unique_ptr<QWidget> interface;
    std::unique_ptr<QWidget> agentView;
    if (longText) {
        interface = loadInterfaceFile(BALLOON_INTERFACE_FILE);
        agentView.reset(interface->findChild<QWidget*>(QStringLiteral("view")));
        agentView->setParent(nullptr);
        contentView = agentView.get();
    }
    QWidget& content = *contentView;
    auto* balloon = new BalloonWindow(&content, BalloonItemFrame{QRectF(item)}, 5.0, closable);
    const QColor border = balloon->borderColor();
    if (longText) {
        LabelTextField field(agentView->findChild<QLabel*>(QStringLiteral("textField")));
        field.setTextColor({border.redF(), border.greenF(), border.blueF(), border.alphaF()});
        QString text = QStringLiteral(
            "Backup of /home/me/Documents/Projects/2026/"
            "quarterly-reports-final-version-with-appendix.xlsx failed: the server answered "
            "with an error;");
        while (text.size() < 1400)
            text += QStringLiteral(" the file was left as it was and will be tried again at the "
                                   "next backup;");
        field.setText(text.toStdString());
    } else {
        QPalette palette = content.palette();
        palette.setColor(QPalette::WindowText, border);
        content.setPalette(palette);
    }
    balloon->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(balloon));

    // Below a tray at the top, arrow up, tip 5 below the middle of the icon's bottom edge;
    // above a tray at the bottom, arrow down, tip 5 above the middle of its top edge.
    const QRectF itemF(item);
    const QPointF tip(itemF.center().x(), trayAtTop ? itemF.bottom() + 5 : itemF.top() - 5);
    EXPECT_EQ(balloon->arrowTip(), tip);
    const QRect frame = balloon->geometry();
    EXPECT_TRUE(screen.contains(frame));
    EXPECT_EQ(trayAtTop ? frame.top() : frame.bottom() + 1, qRound(tip.y()));

    const int tx = qFloor(tip.x());
    const int ty = qRound(tip.y());
    const int toBody = trayAtTop ? 1 : -1; // from the tip towards the body
    QImage shot;
    // Wait for the balloon to reach the screen: its tip's border turns white.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            shot = screenshot();
            return isWhite(shot.pixelColor(tx, ty + 2 * toBody));
        },
        patience))
        << "the balloon's tip did not show";

    const QString path = QDir(QStringLiteral(BALLOON_ARTEFACT_DIR))
                             .filePath(QStringLiteral("balloon-%1.png")
                                           .arg(longText    ? QStringLiteral("long")
                                                : trayAtTop ? QStringLiteral("top")
                                                            : QStringLiteral("bottom")));
    ASSERT_TRUE(shot.save(path)) << path.toStdString();
    std::printf("screenshot: %s\n", qPrintable(path));

    // Dark inside the arrow and along the body's edge beside the content; white border down
    // both sides.
    const int middleY = frame.center().y();
    EXPECT_TRUE(isDark(shot.pixelColor(tx, ty + 12 * toBody)));
    EXPECT_TRUE(isDark(shot.pixelColor(tx, ty + 19 * toBody)));
    EXPECT_TRUE(isDark(shot.pixelColor(frame.left() + 5, middleY)));
    EXPECT_TRUE(isWhite(shot.pixelColor(frame.left() + 1, middleY)));
    EXPECT_TRUE(isWhite(shot.pixelColor(frame.right() - 1, middleY)));
    // White text on the dark body: some of the content's pixels are light.
    const QImage text = shot.copy(balloon->mapToGlobal(content.geometry().topLeft()).x(),
                                  balloon->mapToGlobal(content.geometry().topLeft()).y(),
                                  content.width(), content.height());
    int light = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            light += isWhite(text.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GT(light, 20) << "no white text in the balloon";
    if (longText) {
        // Grown to hold its lines, and written down to the last of them.
        EXPECT_GT(content.height(), 150);
        int lightAtTheBottom = 0;
        for (int y = text.height() * 5 / 6; y < text.height(); ++y)
            for (int x = 0; x < text.width(); ++x)
                lightAtTheBottom += isWhite(text.pixelColor(x, y)) ? 1 : 0;
        EXPECT_GT(lightAtTheBottom, 20) << "the last line is missing";
    }

    // For the window manager: a utility window, kept above others.
    const QString hints = windowHints(*balloon);
    EXPECT_TRUE(hints.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")))
        << hints.toStdString();
    EXPECT_TRUE(hints.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << hints.toStdString();
    std::printf("%s", qPrintable(hints));
    // Placed by itself: no window manager moves it (on a tiling desktop one would).
    EXPECT_TRUE(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(balloon->winId())})
            .contains(QStringLiteral("Override Redirect State: yes")));
    // It took no keyboard focus on showing, and says to window managers that it takes none.
    EXPECT_TRUE(keepsTheKeyboard()) << "the balloon took the keyboard focus";
    EXPECT_TRUE(
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(balloon->winId()), QStringLiteral("WM_HINTS")})
            .contains(QStringLiteral("accepts input or input focus: False")));

    // Real clicks through the X server still reach it: on the text, then on the close button.
    QPointer<BalloonWindow> alive(balloon);
    QSignalSpy mouseDown(balloon, &BalloonWindow::mouseDown);
    QSignalSpy willClose(balloon, &BalloonWindow::willClose);
    click(balloon->mapToGlobal(content.geometry().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mouseDown.count() == 1; }, patience))
        << "a click on the text did not reach the balloon";
    if (closable) {
        auto* button = balloon->findChild<QWidget*>(QStringLiteral("balloonCloseButton"));
        ASSERT_NE(button, nullptr);
        click(button->mapToGlobal(button->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, patience))
            << "a click on the close button did not close the balloon";
        EXPECT_EQ(willClose.count(), 1);
        EXPECT_EQ(mouseDown.count(), 1);
    }

    delete alive.data();
    EXPECT_EQ(content.parentWidget(), nullptr);
    // Nor did the clicks, and the focus is where it was once the balloon has gone.
    QTest::qWait(300);
    EXPECT_TRUE(keepsTheKeyboard()) << "the focus left the editor";
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        closable = closable || std::string(argv[i]) == "closable";
        longText = longText || std::string(argv[i]) == "long";
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "SKIP: needs an X display with a tray; run it under "
                             "tests/support/with-tray-display.sh\n");
        return 77;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
