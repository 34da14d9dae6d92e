// The controller driven through stand-ins of every platform object (FakePlatform.h): what
// it sends, in which order, and what it shows.
#include "FakePlatform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::net::StreamEvent;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string openConsole = "run /usr/bin/open -a /Applications/SkelvanePlus.app";

fake::Peer replying(std::vector<std::string> reads, bool closeAfter = true) {
    return fake::Peer{false, std::move(reads), closeAfter};
}

class Controller : public testing::Test {
  protected:
    void start() {
        controller = p.makeController();
        controller->awakeFromNib();
        p.journal.clear();
    }
    std::vector<std::string> fireTimerLogs() {
        std::vector<std::string> out;
        for (auto& l : p.host.logged)
            if (l == "fire timer" || l == "Launch splash")
                out.push_back(l);
        return out;
    }
    fake::Platform p;
    std::unique_ptr<AppController> controller;
};

// ---- start -----------------------------------------------------------------------------

TEST_F(Controller, StartSetsUpTheItemTheTimerAndTheStream) {
    start();
    EXPECT_EQ(p.statusItem.image, "/bundle/Resources/KRVT_mac_icons2.png");
    EXPECT_EQ(p.statusItem.alternateImage, p.statusItem.image);
    EXPECT_EQ(p.statusItem.toolTip, "Skelvane Dede");
    EXPECT_EQ(p.statusItem.menu, &p.menu);
    EXPECT_TRUE(p.statusItem.highlight);
    EXPECT_EQ(p.streams.opens, 1);
    EXPECT_EQ(p.streams.host, "127.0.0.1");
    EXPECT_EQ(p.streams.port, 9560);

    p.runLoop.advance(29999ms);
    EXPECT_THAT(fireTimerLogs(), IsEmpty());
    p.runLoop.advance(1ms);
    EXPECT_THAT(fireTimerLogs(), ElementsAre("fire timer"));
    p.runLoop.advance(60s);
    EXPECT_THAT(fireTimerLogs(), ElementsAre("fire timer", "fire timer", "fire timer"));
    EXPECT_EQ(p.splashTicks, 3);
}

TEST_F(Controller, DueSplashAsksTheConsoleAndFallsBackWithItsMarker) {
    start();
    p.splashDue = true;
    p.runLoop.advance(30s); // nothing listening
    EXPECT_THAT(fireTimerLogs(), ElementsAre("fire timer", "Launch splash"));
    EXPECT_THAT(p.journal, ElementsAre("refused", "marker /tmp/oshowsplash.pid", openConsole));

    p.journal.clear();
    p.peers.push_back(replying({"gotoresult:1\n"}));
    p.runLoop.advance(30s);
    EXPECT_THAT(p.journal,
                ElementsAre("connect 127.0.0.1:9560", "write gotoshow_splash\n", "close"));
}

// ---- console commands ------------------------------------------------------------------

struct ActionCase {
    const char* name;
    void (AppController::*action)();
    std::string line;
    std::optional<std::string> marker;
};

TEST_F(Controller, EveryMenuActionSendsItsLineAndLeavesItsMarkerWhenNotHandled) {
    const ActionCase cases[] = {
        {"launchConsole", &AppController::launchConsole, "gotostatus\n", std::nullopt},
        {"recoverFiles", &AppController::recoverFiles, "gotorestore\n", "/tmp/orestore.pid"},
        {"backupFiles", &AppController::backupFiles, "gotobackup\n", "/tmp/obackup.pid"},
        {"aboutKV", &AppController::aboutKV, "gotoabout\n", "/tmp/oabout.pid"},
        {"onlineDocumentation", &AppController::onlineDocumentation, "gotosupport\n",
         "/tmp/osupport.pid"},
        {"settings", &AppController::settings, "gotosettings\n", "/tmp/osettings.pid"},
        {"liveSupport", &AppController::liveSupport, "gotokvmessage\n", "/tmp/kvmessage.pid"},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.journal.clear();
        p.peers.push_back(replying({"gotoresult:0\n"}));
        ((*controller).*c.action)();
        std::vector<std::string> expected{"connect 127.0.0.1:9560", "write " + c.line, "close"};
        if (c.marker)
            expected.push_back("marker " + *c.marker);
        expected.push_back(openConsole);
        EXPECT_EQ(p.journal, expected);
    }
}

struct OutcomeCase {
    const char* name;
    fake::Peer peer;
    bool consoleStarted;
};

TEST_F(Controller, ConsoleStartsOnlyWhenTheCommandIsNotConfirmed) {
    const OutcomeCase cases[] = {
        {"reply 1", replying({"gotoresult:1\n"}), false},
        {"reply 0 split inside the word", replying({"gotores", "ult:0\n"}), true},
        {"peer closes without a reply", replying({}), false},
        {"digit without line feed, then close", replying({"gotoresult:0"}), false},
        {"non-ASCII before the reply, then close", replying({"\xff", "gotoresult:0\n"}), false},
        {"nothing listening", fake::Peer{true, {}, true}, true},
        {"peer says nothing until the wait runs out", replying({}, false), true},
        {"reply never completes before the wait runs out", replying({"gotoresult:1"}, false), true},
        {"a flood without a reply",
         replying(std::vector<std::string>(20, std::string(4096, 'j')), false), true},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.journal.clear();
        p.peers.push_back(c.peer);
        controller->backupFiles();
        const bool started =
            std::find(p.journal.begin(), p.journal.end(), openConsole) != p.journal.end();
        EXPECT_EQ(started, c.consoleStarted);
        if (started) {
            // The marker is always there before the console starts.
            auto marker = std::find(p.journal.begin(), p.journal.end(), "marker /tmp/obackup.pid");
            auto run = std::find(p.journal.begin(), p.journal.end(), openConsole);
            EXPECT_LT(marker, run);
        }
    }
}

TEST_F(Controller, LogsTheTextSoFarOncePerReadAndTheOpenersOutput) {
    start();
    p.host.taskOutput = "opened\n";
    p.peers.push_back(replying({"hello\ngotores", "ult:0\ntrailing"}));
    controller->aboutKV();
    EXPECT_THAT(p.host.logged, ElementsAre("hello\ngotores", "hello\ngotoresult:0\ntrailing",
                                           "woop!  got\nopened\n"));
}

TEST_F(Controller, AConsoleThatCannotBeStartedIsLoggedAndTheAgentGoesOn) {
    start();
    p.host.taskFails = true;
    controller->recoverFiles(); // refused, then the opener is missing
    EXPECT_EQ(p.host.logged.back(), "cannot start /usr/bin/open");
    EXPECT_THAT(p.journal, ElementsAre("refused", "marker /tmp/orestore.pid", openConsole));
}

// ---- update answers --------------------------------------------------------------------

TEST_F(Controller, ClickingTheUpdateOfferAnswersOnANewConnectionThenStartsTheConsole) {
    start();
    p.streams.current()->emit(StreamEvent::openCompleted);
    p.streams.current()->deliver("[SERVICE]updateAvailable\n");
    ASSERT_TRUE(p.balloons.last().closable);
    p.journal.clear();
    p.peers.push_back(replying({}, false));
    p.balloons.last().delegate->mouseDown();
    EXPECT_THAT(p.journal, ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userRequiresUpdate\n",
                                       "close", openConsole));
    EXPECT_FALSE(controller->updateAvailable());
    EXPECT_TRUE(p.balloons.last().released);
}

TEST_F(Controller, AnUpdateAnswerThatCannotBeSentIsLoggedAndStartsNothing) {
    start();
    controller->processMessage("[SERVICE]updateAvailable");
    controller->closeBalloonTask(); // nothing listening
    EXPECT_THAT(p.journal, ElementsAre("refused"));
    EXPECT_EQ(p.host.logged.back(), "connect failed: Connection refused");
    EXPECT_FALSE(controller->updateAvailable());
}

} // namespace
