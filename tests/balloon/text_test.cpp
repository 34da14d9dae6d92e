// Long balloon texts: wrapped to the view's width, the view growing to fit them up to a
// limit, and cut with an ellipsis beyond it. The view and text field are the agent's own,
// loaded from its interface file; the screen is the offscreen platform's 800 x 800.
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/balloon/BalloonText.h"
#include "platform/ui/balloon/BalloonWindow.h"
#include "platform/ui/balloon/LabelTextField.h"
#include "tests/balloon/NamedCases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

using namespace platform::ui;

namespace {

const QChar ellipsis(0x2026);

const QString path =
    QStringLiteral("/home/me/Documents/Projects/2026/quarterly-reports-final-version-with-"
                   "appendix-and-all-the-figures-of-the-second-half.xlsx");

QString longMessage() {
    QString text = QStringLiteral("Backup of ") + path +
                   QStringLiteral(" failed: the server answered with an error;");
    while (text.size() < 1400)
        text += QStringLiteral(" the file was left as it was and will be tried again at the next "
                               "backup, unless it is removed from the backup set;");
    return text;
}

// Every line no wider than the width, and the text as given once the breaks are taken out.
void expectWrappedWhole(const QString& fitted, const QString& original, const QFont& font,
                        int width) {
    const QFontMetricsF metrics(font);
    for (const QString& line : fitted.split(QLatin1Char('\n')))
        EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
    QString joined = fitted;
    joined.remove(QLatin1Char('\n'));
    QString plain = original;
    plain.remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
    EXPECT_EQ(joined.remove(QLatin1Char(' ')), plain);
}

TEST(BalloonText, ShortTextStaysOneLine) {
    const QFont font = QApplication::font();
    EXPECT_EQ(fitBalloonText(QStringLiteral("Backup finished"), font, 260, 12),
              QStringLiteral("Backup finished"));
}

TEST(BalloonText, LongPathIsBrokenInsideWhereItMust) {
    const QFont font = QApplication::font();
    const QString text = QStringLiteral("Backup of ") + path + QStringLiteral(" failed");
    const QString fitted = fitBalloonText(text, font, 200, 12);
    EXPECT_GE(fitted.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(fitted.startsWith(QStringLiteral("Backup of")));
    EXPECT_FALSE(fitted.contains(ellipsis));
    expectWrappedWhole(fitted, text, font, 200);
}

TEST(BalloonText, LineBreaksInTheTextAreKept) {
    const QString fitted =
        fitBalloonText(QStringLiteral("one\r\ntwo\nthree"), QApplication::font(), 260, 12);
    EXPECT_EQ(fitted, QStringLiteral("one\ntwo\nthree"));
}

struct CutCase {
    const char* name;
    QString text;
    Qt::LayoutDirection direction;
};

class Cut : public testing::TestWithParam<CutCase> {};

TEST_P(Cut, BeyondTheLimitTheLastLineEndsWithAnEllipsis) {
    const CutCase& c = GetParam();
    const QFont font = QApplication::font();
    const QString fitted = fitBalloonText(c.text, font, 260, 4, c.direction);
    const QStringList lines = fitted.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << fitted.toStdString();
    EXPECT_TRUE(lines.last().endsWith(ellipsis)) << lines.last().toStdString();
    EXPECT_TRUE(c.text.startsWith(lines.first()));
    const QFontMetricsF metrics(font);
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 260) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Cut,
    testing::Values(
        CutCase{"Latin", longMessage(), Qt::LeftToRight},
        // Each given line fits, but there are more of them than the balloon shows.
        CutCase{"ManyShortLines", QStringLiteral("1\n2\n3\n4\n5\n6"), Qt::LeftToRight},
        CutCase{
            "Arabic",
            QString(QStringLiteral("فشل النسخ الاحتياطي للملف بسبب خطأ في الخادم؛ ")).repeated(8),
            Qt::RightToLeft}),
    CaseName());

// A message of any length is laid out only as far as it can show: whole grapheme clusters,
// a pile of combining marks cut to a drawable size, and an ellipsis where something was cut.
TEST(BalloonText, OnlyWhatCanShowIsLaidOut) {
    const QString acutes(256 * 1024 / 2, QChar(0x0301)); // 256 KiB of U+0301
    const QString thumbs = QString::fromUtf8("\U0001F44D\U0001F3FD").repeated(20000);
    struct Case {
        const char* name;
        QString text;
        QString shownStart; // what the balloon's first line starts with
    };
    const Case cases[] = {
        {"combining marks alone", acutes, QString(balloonMaxClusterLength, QChar(0x0301))},
        {"a letter under them, then words", QStringLiteral("e") + acutes + QStringLiteral(" next"),
         QStringLiteral("e") + QString(balloonMaxClusterLength - 1, QChar(0x0301))},
        {"emoji with skin tones", thumbs, thumbs.left(8)},
        {"a long message", longMessage().repeated(500), longMessage().left(10)},
    };
    const QFont font = QApplication::font();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bounded = balloonTextThatCanShow(c.text, 260, 12);
        EXPECT_LE(bounded.size(), 13 * 260 * balloonMaxClusterLength);
        EXPECT_LT(bounded.size(), c.text.size());
        EXPECT_TRUE(bounded.startsWith(c.shownStart));
        EXPECT_FALSE(bounded.back().isHighSurrogate());
        // Whole clusters: the emoji pairs (4 code units each) stay whole.
        if (c.text == thumbs) {
            EXPECT_EQ(bounded.size() % 4, 0);
        }

        const QString fitted = fitBalloonText(c.text, font, 260, 12);
        EXPECT_TRUE(fitted.startsWith(c.shownStart)) << fitted.left(40).toStdString();
        EXPECT_TRUE(fitted.endsWith(ellipsis)) << fitted.right(40).toStdString();
        EXPECT_LE(fitted.count(QLatin1Char('\n')), 11);
    }
    // What fits whole is not touched.
    EXPECT_EQ(balloonTextThatCanShow(longMessage(), 260, 12), longMessage());
}

// Characters drawn without width do not take the room of the message they come before.
TEST(BalloonText, ZeroWidthCharactersDoNotCrowdOutTheMessage) {
    const QString message = QStringLiteral("Backup failed: the disk is full");
    const QFont font = QApplication::font();
    for (const char16_t invisible : {u'\u200B', u'\u200E', u'\uFEFF', u'\u2060'}) {
        SCOPED_TRACE(int(invisible));
        const QString text = QString(100000, QChar(invisible)) + message;
        const QString bounded = balloonTextThatCanShow(text, 260, 12);
        EXPECT_TRUE(bounded.endsWith(message));
        EXPECT_LE(bounded.size(), 2 * 13 * 260 + message.size());
        const QString fitted = fitBalloonText(text, font, 260, 12);
        EXPECT_TRUE(fitted.contains(message)) << fitted.right(60).toStdString();
        EXPECT_FALSE(fitted.endsWith(ellipsis)) << "nothing visible was left out";
    }
}

struct LimitCase {
    const char* name;
    double screenHeight;
    int lines;
};

class Limit : public testing::TestWithParam<LimitCase> {};

TEST_P(Limit, TwelveLinesOrAThirdOfTheScreen) {
    const LimitCase& c = GetParam();
    EXPECT_EQ(balloonLineLimit(16, c.screenHeight, 16), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Balloon, Limit,
                         testing::Values(LimitCase{"Tall", 1080, 12},
                                         // (300 / 3 - 16) / 16 = 5.25
                                         LimitCase{"Short", 300, 5}, LimitCase{"Tiny", 20, 1}),
                         CaseName());

// The agent's content view and text field, the view on its own as the agent keeps it.
struct AgentView {
    std::unique_ptr<QWidget> interface = loadInterfaceFile(BALLOON_INTERFACE_FILE);
    std::unique_ptr<QWidget> view;
    QLabel* label = interface->findChild<QLabel*>(QStringLiteral("textField"));
    LabelTextField field{label};
    AgentView() {
        QWidget* v = interface->findChild<QWidget*>(QStringLiteral("view"));
        v->setParent(nullptr);
        view.reset(v);
    }
    // As the controller shows one: made, then given its text, then shown.
    std::unique_ptr<BalloonWindow> show(const QString& text, bool closable) {
        auto balloon = std::make_unique<BalloonWindow>(view.get(), std::nullopt, 5.0, closable);
        field.setText(text.toStdString());
        balloon->makeKeyAndOrderFront();
        return balloon;
    }
};

// Qt Designer's plugins (Qt Quick's widget among them) would bring megabytes of libraries
// into the agent that its interface file never uses; the library paths stay as they were.
TEST(InterfaceFile, LoadsNoDesignerPlugin) {
    const QStringList paths = QCoreApplication::libraryPaths();
    AgentView agent;
    ASSERT_NE(agent.label, nullptr);
    EXPECT_EQ(QCoreApplication::libraryPaths(), paths);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        EXPECT_EQ(line.find("/designer/"), std::string::npos) << line;
}

// A message line of any length: the balloon takes a bounded part of it, for its lines and for
// its name, which the label keeps until the next message.
TEST(BalloonText, AHugeLineIsTakenOnlyAsFarAsItCanShow) {
    AgentView agent;
    std::string line = "Backup of ";
    while (line.size() < 10'000'000)
        line += "a-rather-long-folder-name/";
    agent.field.setText(line);
    const QString shown = agent.label->text();
    const QString name = agent.label->accessibleName();
    EXPECT_EQ(shown.count(QLatin1Char('\n')) + 1, 12);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Backup of a-rather-long-folder-name/")));
    EXPECT_TRUE(shown.endsWith(ellipsis));
    EXPECT_TRUE(name.startsWith(QStringLiteral("Backup of a-rather-long-folder-name/")));
    EXPECT_TRUE(name.endsWith(ellipsis));
    EXPECT_LE(std::size_t(name.toUtf8().size()), balloonMaxTextBytes + 3);
    // A message that shows whole is its own name.
    agent.field.setText("Backup finished");
    EXPECT_EQ(agent.label->accessibleName(), QStringLiteral("Backup finished"));
}

struct TakenCase {
    const char* name;
    std::string unit; // one character, repeated past the bound
};

class Taken : public testing::TestWithParam<TakenCase> {};

TEST_P(Taken, CutAtACharacterWithinTheBound) {
    const std::string& unit = GetParam().unit;
    std::string line;
    while (line.size() <= balloonMaxTextBytes)
        line += unit;
    bool cut = false;
    const QString taken = balloonTextTaken(line, &cut);
    EXPECT_TRUE(cut);
    const QByteArray bytes = taken.toUtf8();
    EXPECT_LE(std::size_t(bytes.size()), balloonMaxTextBytes);
    EXPECT_GT(std::size_t(bytes.size()), balloonMaxTextBytes - unit.size());
    EXPECT_EQ(bytes.toStdString(), line.substr(0, std::size_t(bytes.size()))) << "whole characters";

    EXPECT_EQ(balloonTextTaken(unit, &cut), QString::fromStdString(unit));
    EXPECT_FALSE(cut);
}

INSTANTIATE_TEST_SUITE_P(Balloon, Taken,
                         testing::Values(TakenCase{"Ascii", "a"}, TakenCase{"TwoBytes", "\u00e9"},
                                         TakenCase{"ThreeBytes", "\u20ac"},
                                         TakenCase{"FourBytes", "\U0001F600"}),
                         CaseName());

QAbstractButton* closeButton(BalloonWindow& w) {
    return w.findChild<QAbstractButton*>(QStringLiteral("balloonCloseButton"));
}

struct SizeCase {
    const char* name;
    QString text;
    int lines;
    bool cut;
};

class Size : public testing::TestWithParam<SizeCase> {};

TEST_P(Size, TheViewGrowsToShowTheWholeText) {
    const SizeCase& c = GetParam();
    AgentView agent;
    for (const bool closable : {false, true}) {
        SCOPED_TRACE(closable ? "closable" : "plain");
        auto balloon = agent.show(c.text, closable);
        const QString shown = agent.label->text();
        EXPECT_EQ(shown.count(QLatin1Char('\n')) + 1, c.lines) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(ellipsis), c.cut);

        // Width as it always was; height: the text's lines, not less than the old 64, and
        // never more than a third of the screen.
        const QSize view = agent.view->size();
        EXPECT_EQ(view.width(), 280);
        EXPECT_EQ(view.height(), std::max(64, agent.label->heightForWidth(260) + 16));
        EXPECT_LE(view.height(), 800 / 3);
        EXPECT_GE(agent.label->height(), agent.label->heightForWidth(agent.label->width()));
        // No arrow: nothing tells where the icon is.
        EXPECT_EQ(balloon->size(), view + QSize(4, 4 + (closable ? 18 : 0)));
        // Pinned to the top-right corner, the title bar and its close button on top, where
        // they are for a short text.
        EXPECT_EQ(balloon->geometry().topRight(), QPoint(799, 29));
        if (closable) {
            EXPECT_EQ(balloon->placement().titleBar, QRectF(2, 2, 280, 18));
            EXPECT_EQ(closeButton(*balloon)->geometry().center(), QPoint(272, 10));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, Size,
    testing::Values(SizeCase{"Short", QStringLiteral("Backup finished"), 1, false},
                    SizeCase{"FiveLines",
                             QStringLiteral("Backup of report.xlsx\nfailed: the server\n"
                                            "answered with an error.\nIt is tried again\n"
                                            "at the next backup."),
                             5, false},
                    SizeCase{"VeryLong", longMessage(), 12, true}),
    CaseName());

TEST(BalloonText, ShortTextLooksAsBefore) {
    AgentView agent;
    auto balloon = agent.show(QStringLiteral("Backup finished"), false);
    EXPECT_EQ(balloon->size(), QSize(284, 68));
    EXPECT_EQ(agent.view->geometry(), QRect(2, 2, 280, 64));
}

} // namespace
