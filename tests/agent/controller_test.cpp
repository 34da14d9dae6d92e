// The controller driven through stand-ins of every platform object (FakePlatform.h): what
// it sends, in which order, and what it shows.
#include "tests/agent/AppControllerProbe.h"
#include "tests/agent/FakePlatform.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using menulet::agent::AppController;
using menulet::agent::AppControllerProbe;
using platform::net::StreamEvent;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The controller runs on a fake platform: tests feed it stream events, message lines, clicks and
// menu actions, and move time by hand with runLoop.advance, so that pauses and closings are
// checked to the millisecond. What it does outward, such as connecting, writing, leaving markers
// and starting programs, lands in p.journal in order, and its log texts in p.host.logged. Short
// connections for commands and update answers take their peer from p.peers, queued just before the
// action; with none queued the connection is refused. The long-lived event stream is separate and
// is driven through p.streams.current().
const std::string openConsole = "run /usr/bin/open -a /Applications/SkelvanePlus.app";

// A peer that accepts the connection. Each string is what one read returns, so a reply can be
// split at a chosen place; after the last one the peer closes, or with closeAfter false stays
// silent until the controller's wait runs out.
fake::Peer replying(std::vector<std::string> reads, bool closeAfter = true) {
    return fake::Peer{false, std::move(reads), closeAfter};
}

class Controller : public testing::Test {
  protected:
    // The journal is emptied after the set-up so that tests see only what they cause themselves,
    // but the log is kept. A second call replaces the controller on the same platform, which gives
    // it fresh retry and balloon state.
    void start() {
        controller = p.makeController();
        controller->awakeFromNib();
        p.journal.clear();
    }
    AppControllerProbe probe() const { return AppControllerProbe(*controller); }
    // Picks the periodic timer's two texts out of the log in order. The log is not emptied in
    // between, so results add up over a test.
    std::vector<std::string> fireTimerLogs() {
        std::vector<std::string> out;
        for (auto& l : p.host.logged)
            if (l == "fire timer" || l == "Launch splash")
                out.push_back(l);
        return out;
    }
    // Declared before the controller, so it is destroyed after it and the platform objects outlive
    // the controller that uses them.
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

    // The timer's first tick is due at exactly 30 s: none at 29,999 ms, one a millisecond later.
    // The further 60 s bring the ticks at 60 and 90 s, three in all.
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
    // No peer is queued, so the command is refused; the marker has to be in place before the
    // console is run, since that is how the console can learn what was asked.
    p.runLoop.advance(30s); // nothing listening
    EXPECT_THAT(fireTimerLogs(), ElementsAre("fire timer", "Launch splash"));
    EXPECT_THAT(p.journal, ElementsAre("refused", "marker /tmp/oshowsplash.pid", openConsole));

    p.journal.clear();
    // With a reply of 1 the running console has taken the command, so there is neither a marker
    // nor a second start.
    p.peers.push_back(replying({"gotoresult:1\n"}));
    p.runLoop.advance(30s);
    EXPECT_THAT(p.journal,
                ElementsAre("connect 127.0.0.1:9560", "write gotoshow_splash\n", "close"));
}

// ---- console commands ------------------------------------------------------------------

struct ActionCase {
    // One menu method, called through its member pointer, with the exact line it should write and
    // the marker it leaves; nullopt for gotostatus, which starts the console without one.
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
        // The whole journal is compared, which also fixes the order: the connection is closed
        // first, then the marker is left, and the console is run last.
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
    // A digit counts only once its line feed has come. "gotoresult:0" followed by a close is
    // therefore no refusal, and "gotoresult:1" followed by silence is no confirmation. A close
    // without a usable reply counts as handled, while running out of time does not. The flood is
    // 20 reads of 4096 bytes, 81,920 in all, and has to end as a failure instead of being read on
    // and on.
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
            // A missing marker fails here too: find then returns the end, which is not less than
            // the place of the run.
            EXPECT_LT(marker, run);
        }
    }
}

TEST_F(Controller, LogsTheTextSoFarOncePerReadAndTheOpenersOutput) {
    start();
    p.host.taskOutput = "opened\n";
    // The reply is split inside its word, so it is recognised only in the text gathered so far.
    // That text is logged whole after each read, which is why the second entry repeats the first;
    // the 0 then starts the console, whose output is the third.
    p.peers.push_back(replying({"hello\ngotores", "ult:0\ntrailing"}));
    controller->aboutKV();
    EXPECT_THAT(p.host.logged, ElementsAre("hello\ngotores", "hello\ngotoresult:0\ntrailing",
                                           "woop!  got\nopened\n"));
}

TEST_F(Controller, AConsoleThatCannotBeStartedIsLoggedAndTheAgentGoesOn) {
    start();
    // The start itself fails, yet the journal still shows the attempt and the marker left before
    // it.
    p.host.taskFails = true;
    controller->recoverFiles(); // refused, then the opener is missing
    EXPECT_EQ(p.host.logged.back(), "cannot start /usr/bin/open");
    EXPECT_THAT(p.journal, ElementsAre("refused", "marker /tmp/orestore.pid", openConsole));
}

// ---- update answers --------------------------------------------------------------------

TEST_F(Controller, ClickingTheUpdateOfferAnswersOnANewConnectionThenStartsTheConsole) {
    start();
    // The stream has to be open before it delivers the line that raises the offer.
    p.streams.current()->emit(StreamEvent::openCompleted);
    p.streams.current()->deliver("[SERVICE]updateAvailable\n");
    ASSERT_TRUE(p.balloons.last().closable);
    p.journal.clear();
    // This peer never replies: an update answer counts as sent once written, unlike a console
    // command, which needs a reply or a close.
    p.peers.push_back(replying({}, false));
    // The click comes through the balloon's delegate, the way the window itself reports it.
    p.balloons.last().delegate->mouseDown();
    EXPECT_THAT(p.journal, ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userRequiresUpdate\n",
                                       "close", openConsole));
    EXPECT_FALSE(probe().updateAvailable());
    EXPECT_TRUE(p.balloons.last().released);
}

TEST_F(Controller, AnUpdateAnswerThatCannotBeSentIsLoggedAndStartsNothing) {
    start();
    controller->processMessage("[SERVICE]updateAvailable");
    // On an offer this tries to send the answer that the user ignored it. With the connection
    // refused there is no marker and no console start, unlike a menu command.
    controller->closeBalloonTask(); // nothing listening
    EXPECT_THAT(p.journal, ElementsAre("refused"));
    EXPECT_EQ(p.host.logged.back(), "connect failed: Connection refused");
    // The offer is over even though the answer did not get through; it is not kept for another
    // try.
    EXPECT_FALSE(probe().updateAvailable());
}

// ---- who the peer is -------------------------------------------------------------------

TEST(ControllerPeer, OnlyRootsOrTheUsersOwnListenerIsTheServiceOnEveryConnection) {
    struct Case {
        const char* name;
        std::optional<uid_t> owner;
        const char* refusal; // the log line, or none where the peer is the service
    };
    // The agent's own uid and root are accepted. Another uid is refused, and so is an owner that
    // cannot be determined: not knowing counts as a refusal.
    const Case cases[] = {
        {"root's", 0, nullptr},
        {"the user's own", 1000, nullptr},
        {"another user's", 1001,
         "port 9560 is held by uid 1001, not by the service: connection closed"},
        {"an owner not found", std::nullopt,
         "the owner of the peer on port 9560 cannot be found: connection closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Platform f; // the agent runs as uid 1000
        f.streams.owner = c.owner;
        auto controller = f.makeController();
        controller->awakeFromNib();

        // The stream: closed before a byte is read, then tried again after the first pause.
        f.streams.current()->emit(StreamEvent::openCompleted);
        if (c.refusal) {
            // The refused stream is dropped as soon as it opens, before any line is delivered.
            EXPECT_FALSE(f.streams.current());
            // A refused peer is a failed attempt like any other, so the pauses grow from 100 to
            // 200 ms and then to 400 ms.
            EXPECT_EQ(f.runLoop.nextDue(), 100ms);
            f.runLoop.advance(100ms);
            ASSERT_EQ(f.streams.opens, 2);
            f.streams.current()->emit(StreamEvent::openCompleted);
            EXPECT_FALSE(f.streams.current());
            EXPECT_EQ(f.runLoop.nextDue(), 200ms);
            // A reference, so the count taken further down sees what is logged in the meantime.
            const auto& logged = f.host.logged;
            EXPECT_EQ(std::count(logged.begin(), logged.end(), c.refusal), 1)
                << "met again at the next attempt: logged once";
            // Gone (nothing listens), then back: logged again.
            f.runLoop.advance(200ms);
            // An attempt that fails before opening shows that the foreign listener has gone. That
            // ends the once-only rule, so the next refusal is logged a second time.
            f.streams.current()->emit(StreamEvent::errorOccurred);
            f.runLoop.advance(400ms);
            f.streams.current()->emit(StreamEvent::openCompleted);
            EXPECT_FALSE(f.streams.current());
            EXPECT_EQ(std::count(logged.begin(), logged.end(), c.refusal), 2);
        } else {
            f.streams.current()->deliver("display_message please sign in again\n");
            EXPECT_EQ(f.textField.text, "please sign in again");
        }

        // A console command: when refused, the console starts with the command's marker.
        f.journal.clear();
        // This peer would answer 1, so if the console still starts, the cause is the owner check
        // and not the reply. The journal then shows no write: the connection is closed before the
        // command is sent.
        f.peers.push_back(fake::Peer{false, {"gotoresult:1\n"}, true, c.owner});
        controller->backupFiles();
        if (c.refusal)
            EXPECT_THAT(f.journal, ElementsAre("connect 127.0.0.1:9560", "close",
                                               "marker /tmp/obackup.pid", openConsole));
        else
            EXPECT_THAT(f.journal,
                        ElementsAre("connect 127.0.0.1:9560", "write gotobackup\n", "close"));

        // An update answer: when refused, not sent and no console.
        f.runLoop.advance(5s); // the stream's balloon has gone
        // The previous balloon has to be gone by now, because a message that meets an open balloon
        // closes it and is not shown itself.
        controller->processMessage("[SERVICE]updateAvailable");
        f.journal.clear();
        f.peers.push_back(fake::Peer{false, {}, false, c.owner});
        controller->mouseDown();
        if (c.refusal)
            EXPECT_THAT(f.journal, ElementsAre("connect 127.0.0.1:9560", "close"));
        else
            EXPECT_THAT(f.journal,
                        ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userRequiresUpdate\n",
                                    "close", openConsole));

        const auto& logged = f.host.logged;
        // The once-only rule holds for the stream's attempts alone. A command and an answer each
        // log their refusal even though the same text is already in the log.
        EXPECT_EQ(std::count(logged.begin(), logged.end(), c.refusal ? c.refusal : ""),
                  c.refusal ? 4 : 0)
            << "the stream's two, the command's, the answer's";
    }
}

// ---- event stream ----------------------------------------------------------------------

TEST_F(Controller, LinesReachTheMessagesWhateverTheReadsAndNothingIsWritten) {
    start();
    auto* stream = p.streams.current();
    ASSERT_TRUE(stream);
    stream->emit(StreamEvent::openCompleted);
    stream->emit(StreamEvent::hasSpaceAvailable);
    stream->emit(StreamEvent::hasSpaceAvailable);
    EXPECT_TRUE(probe().statusRequestSent()) << "the hook ran once (it sends nothing)";

    // The line is cut inside its first word; nothing may be shown until the line feed arrives. The
    // next read completes it and brings a second line, and both are handled.
    stream->deliver("display_mes");
    EXPECT_TRUE(p.balloons.made.empty());
    stream->deliver("sage hello\nqsn_cloud:1\n");
    ASSERT_EQ(p.balloons.made.size(), 1u);
    EXPECT_EQ(p.textField.text, "hello");
    EXPECT_EQ(p.menu.items.front().title, "Open Skelvane");
    EXPECT_THAT(p.journal, IsEmpty()) << "no short connection, nothing written";
    // 1024 bytes per read at most.
    stream->deliver(std::string(3000, 'x') + "\n");
    // The two short deliveries took one read each. The 3001 bytes take three more: 1024, 1024 and
    // 953.
    EXPECT_EQ(stream->reads, 2 + 3);
}

TEST_F(Controller, AnIncompleteLineIsDroppedWithTheConnectionAndTheNextStartsClean) {
    start();
    p.streams.current()->emit(StreamEvent::openCompleted);
    p.streams.current()->deliver("display_message half a li");
    // A full second open makes this a connection that lived, so its end brings a new one at once
    // and not after a pause.
    p.runLoop.advance(1000ms);
    p.streams.current()->emit(StreamEvent::endEncountered);
    ASSERT_EQ(p.streams.opens, 2) << "reopened at once after a connection that lived";
    p.streams.current()->emit(StreamEvent::openCompleted);
    // If the old half line had been kept, "ne" would complete it and "half a line" would be shown.
    // Dropped with its connection, it leaves only the second line to make a balloon.
    p.streams.current()->deliver("ne\ndisplay_message fresh\n");
    ASSERT_EQ(p.balloons.made.size(), 1u);
    EXPECT_EQ(p.textField.text, "fresh");
}

TEST_F(Controller, FailedAttemptsWaitLongerEachTimeAndAConnectionThatLivedResetsThePause) {
    start();
    std::vector<long> pauses;
    for (int i = 0; i < 8; ++i) {
        // Refused before open, or accepted and closed at once: both are failed attempts.
        if (i % 2)
            p.streams.current()->emit(StreamEvent::openCompleted);
        // Even rounds fail before opening, odd rounds open and end at once. Both kinds have to
        // lengthen the same pause.
        p.streams.current()->emit(i % 2 ? StreamEvent::endEncountered : StreamEvent::errorOccurred);
        ASSERT_FALSE(p.streams.current());
        // Time until the earliest timer, whichever that is; hence the minimum with the 30-second
        // timer's remainder below.
        const auto pause = p.runLoop.nextDue();
        ASSERT_TRUE(pause);
        // The 30-second timer is due too; the retry is the earlier one.
        pauses.push_back(
            static_cast<long>(std::min(*pause, 30000ms - p.runLoop.now % 30000ms).count()));
        p.runLoop.advance(*pause);
        ASSERT_TRUE(p.streams.current());
    }
    // The pause doubles from 100 ms to 800 ms and stays there for the rest of the eight rounds.
    EXPECT_EQ(pauses, (std::vector<long>{100, 200, 400, 800, 800, 800, 800, 800}));
    // The eight pauses add up to 4700 ms, so the division gives 0: the 30-second timer has not
    // ticked yet and the log has to be empty, without a line for any failed attempt.
    EXPECT_EQ(std::count(p.host.logged.begin(), p.host.logged.end(), "fire timer"),
              static_cast<long>(p.runLoop.now / 30000ms));
    EXPECT_EQ(p.host.logged.size(), static_cast<std::size_t>(p.runLoop.now / 30000ms))
        << "nothing logged per attempt";

    p.streams.current()->emit(StreamEvent::openCompleted);
    p.runLoop.advance(1000ms);
    p.streams.current()->emit(StreamEvent::errorOccurred);
    EXPECT_TRUE(p.streams.current()) << "at once after a connection that lived";
    // The replacement fails before it opens. Its pause is 100 ms again, which shows that the
    // connection before it had reset the growth.
    p.streams.current()->emit(StreamEvent::errorOccurred);
    EXPECT_FALSE(p.streams.current());
    EXPECT_EQ(p.runLoop.nextDue(), 100ms);
}

TEST_F(Controller, AConnectionLivesByStayingOpenASecondWhateverItDelivers) {
    struct Case {
        const char* name;
        // What happens on the open connection before it ends. It must not end the stream itself;
        // the assertion after the call checks that.
        std::function<void(fake::Platform&)> life; // between open and end
        bool replacedAtOnce;
    };
    // Only the time counts: 999 ms is still a failed attempt and 1000 ms is a life, with or
    // without a line received.
    const Case cases[] = {
        {"accepted and closed at once", [](fake::Platform&) {}, false},
        {"open for 999 ms", [](fake::Platform& f) { f.runLoop.advance(999ms); }, false},
        {"open for a second", [](fake::Platform& f) { f.runLoop.advance(1000ms); }, true},
        {"a line, then closed",
         [](fake::Platform& f) { f.streams.current()->deliver("qsn_cloud:0\n"); }, false},
        {"a line, then open for a second",
         [](fake::Platform& f) {
             f.streams.current()->deliver("qsn_cloud:0\n");
             f.runLoop.advance(1000ms);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new controller, because a pause grown in an earlier case would make
        // the 100 ms expected below wrong.
        start();
        p.streams.current()->emit(StreamEvent::openCompleted);
        c.life(p);
        ASSERT_TRUE(p.streams.current());
        p.streams.current()->emit(StreamEvent::endEncountered);
        EXPECT_EQ(p.streams.current() != nullptr, c.replacedAtOnce);
        if (!c.replacedAtOnce) {
            EXPECT_EQ(p.runLoop.nextDue(), 100ms);
        }
    }
}

TEST_F(Controller, AStreamThatCannotBeCreatedIsLoggedAndTriedAgainAfterFiveSeconds) {
    // Set before the start, since the first stream is opened during it.
    p.streams.failCreation = true;
    start();
    EXPECT_THAT(p.host.logged, ElementsAre("streams creation failure"));
    // The failed creation counts as the first open. Its retry comes after a fixed 5 s, not after
    // the 100 ms that follow a connection that failed.
    p.runLoop.advance(4999ms);
    EXPECT_EQ(p.streams.opens, 1);
    p.streams.failCreation = false;
    p.runLoop.advance(1ms);
    EXPECT_EQ(p.streams.opens, 2);
    EXPECT_TRUE(p.streams.current());
}

// ---- messages and the synced-folder item -----------------------------------------------

TEST_F(Controller, TheSyncedFolderItemFollowsTheLinesUntilTheMenuOpens) {
    start();
    // The item is recognised by its tag, so the count shows whether a repeated message has added
    // it twice.
    const int tag = AppControllerProbe::nookdirTag;
    controller->processMessage("qsn_cloud:1");
    controller->processMessage("qsn_cloud:1");
    EXPECT_EQ(p.menu.countTag(tag), 1);
    EXPECT_EQ(p.menu.items.front().title, "Open Skelvane");
    controller->processMessage("qsn_cloud:1:2");
    EXPECT_EQ(p.menu.countTag(tag), 1) << "a second colon changes nothing";
    controller->processMessage("qsn_cloud:0");
    EXPECT_EQ(p.menu.countTag(tag), 0);
    // Removing an item that is already gone must leave the other entries alone.
    controller->processMessage("qsn_cloud:0");
    EXPECT_EQ(p.menu.items.size(), 2u);

    // The presence file decides when the menu opens.
    controller->processMessage("qsn_cloud:1");
    // With no presence file the item goes, although the last line had asked for it.
    controller->menuNeedsUpdate();
    EXPECT_EQ(p.menu.countTag(tag), 0);
    p.host.present.insert(std::string(platform::bundle::product::nookdirPresenceFile));
    controller->menuNeedsUpdate();
    EXPECT_EQ(p.menu.countTag(tag), 1);
    // The opposite case: the line removes the item while the file is there, and the next opening
    // of the menu brings it back. A line holds only until then.
    controller->processMessage("qsn_cloud:0");
    EXPECT_EQ(p.menu.countTag(tag), 0);
    controller->menuNeedsUpdate();
    EXPECT_EQ(p.menu.countTag(tag), 1);
}

TEST_F(Controller, OpenSkelvaneOpensTheSharedFolderFirst) {
    start();
    controller->processMessage("qsn_cloud:1");
    auto open = p.menu.items.front().action;
    // The folders are looked up at each click and not when the item is made, so one action does
    // three things in turn: nothing while neither folder exists, then the home folder, then the
    // shared one, which comes first once both exist.
    open();
    EXPECT_THAT(p.workspace.opened, IsEmpty());
    p.host.present.insert("/home/user/Skelvane");
    open();
    p.host.present.insert("/Users/Shared/Skelvane");
    open();
    EXPECT_THAT(p.workspace.opened, ElementsAre("/home/user/Skelvane", "/Users/Shared/Skelvane"));
}

// ---- balloons --------------------------------------------------------------------------

TEST_F(Controller, APlainBalloonHangsBelowTheItemAndClosesAfterFiveSeconds) {
    start();
    controller->processMessage("display_message Backup finished");
    auto& b = p.balloons.last();
    EXPECT_EQ(b.itemFrame, (platform::ui::Rect{100, 0, 24, 22}));
    EXPECT_EQ(b.distance, 5.0);
    EXPECT_FALSE(b.closable);
    EXPECT_TRUE(b.shown);
    EXPECT_EQ(p.textField.text, "Backup finished");
    EXPECT_EQ(p.textField.color, (platform::ui::Color{1, 1, 1, 1})) << "the border's white";
    // The close is due at exactly 5 s: still open at 4999 ms, closed one millisecond later.
    p.runLoop.advance(4999ms);
    EXPECT_TRUE(probe().balloonOpen());
    p.runLoop.advance(1ms);
    EXPECT_FALSE(probe().balloonOpen());
    // The fake keeps its record of a balloon after release, so this reference can still be read.
    EXPECT_TRUE(b.hidden && b.released);

    // An empty frame means that the item's place is not known; the balloon is then given no frame
    // at all instead of one at the origin.
    p.statusItem.itemFrame = {};
    controller->processMessage("display_message x");
    EXPECT_EQ(p.balloons.last().itemFrame, std::nullopt) << "unknown place";
}

TEST_F(Controller, BalloonStateMachine) {
    start();
    // A text while a balloon is open closes it and is lost; the next one opens again.
    controller->showBaloon("one");
    controller->showBaloon("two");
    EXPECT_FALSE(probe().balloonOpen());
    // The flag and the open state are not the same. A following text closes the balloon but leaves
    // the flag set, whereas the timed close below clears both.
    EXPECT_TRUE(probe().baloowWindowFlag());
    EXPECT_EQ(p.textField.text, "one");
    controller->showBaloon("three");
    EXPECT_TRUE(probe().balloonOpen());
    EXPECT_EQ(p.textField.text, "three");
    // Three texts but two balloons: the second text was spent on closing the first.
    EXPECT_EQ(p.balloons.made.size(), 2u);

    // The first balloon's timer still runs: it closes the third early.
    p.runLoop.advance(5000ms);
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_FALSE(probe().baloowWindowFlag());

    // A click closes a plain balloon and sends nothing.
    controller->showBaloon("click me");
    p.balloons.last().delegate->mouseDown();
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_THAT(p.journal, IsEmpty());
    // closeBalloonTask on a plain balloon sends nothing either.
    controller->showBaloon("close me");
    controller->closeBalloonTask();
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_THAT(p.journal, IsEmpty());
}

TEST_F(Controller, CloseTimersStayFewInABurstAndEachClosesWhatIsOpenWhenItFires) {
    start();
    // The number of timers with no balloon about, against which the later counts are compared.
    const std::size_t idle = p.runLoop.timerCount();
    // Every other line of a burst opens a plain balloon, each with its close timer.
    for (int i = 0; i < 10000; ++i)
        controller->processMessage("display_message burst");
    // The 10,000 lines open 5000 balloons without any time passing, and still at most one timer
    // more may exist: closes due together must not pile up.
    EXPECT_LE(p.runLoop.timerCount(), idle + 1);
    p.runLoop.advance(5000ms);
    EXPECT_FALSE(probe().baloowWindowFlag());
    EXPECT_EQ(p.runLoop.timerCount(), idle);

    // Closes due at different times each close whatever balloon is open when they fire.
    controller->showBaloon("clicked away"); // its close is due at 5 s from here
    // The click closes the balloon but does not cancel its timed close, which goes on to hit a
    // later balloon.
    p.balloons.last().delegate->mouseDown();
    p.runLoop.advance(2000ms);
    controller->showBaloon("second"); // due at 7 s
    // Two closes are pending now, at 5 and 7 s, and they still share one timer.
    EXPECT_LE(p.runLoop.timerCount(), idle + 1);
    p.runLoop.advance(2999ms);
    EXPECT_TRUE(probe().balloonOpen());
    p.runLoop.advance(1ms);
    EXPECT_FALSE(probe().balloonOpen()) << "the first balloon's close, early for this one";
    controller->showBaloon("third"); // at 5 s, its own close due at 10 s
    // This brings the clock to 6999 ms, just short of the second balloon's close. The third
    // balloon has been open for less than 2 s when that close takes it.
    p.runLoop.advance(1999ms);
    EXPECT_TRUE(probe().balloonOpen());
    p.runLoop.advance(1ms);
    EXPECT_FALSE(probe().balloonOpen()) << "the second balloon's close";
    // Shown at 7 s, so its own close falls due at 12 s; the third balloon's close at 10 s takes it
    // first, and one more is still pending after that.
    controller->showBaloon("fourth");
    p.runLoop.advance(2999ms);
    EXPECT_TRUE(probe().balloonOpen());
    p.runLoop.advance(1ms);
    EXPECT_FALSE(probe().balloonOpen()) << "the third balloon's close";
    EXPECT_EQ(p.runLoop.timerCount(), idle + 1) << "the fourth's, at 15 s";
    p.runLoop.advance(5000ms);
    EXPECT_EQ(p.runLoop.timerCount(), idle);
}

TEST_F(Controller, TheUpdateOfferStaysUntilAnsweredAndSurvivesAFollowingText) {
    start();
    // The text after the keyword is not shown; the offer has a fixed wording.
    controller->processMessage("[SERVICE]updateAvailable 2.0");
    EXPECT_TRUE(p.balloons.last().closable);
    EXPECT_EQ(p.textField.text,
              "New update available for Skelvane Dede! To apply this update click here.");
    p.runLoop.advance(60s);
    EXPECT_TRUE(probe().balloonOpen()) << "no close timer";

    controller->processMessage("display_message hides it");
    EXPECT_FALSE(probe().balloonOpen());
    // The text hid the offer without answering it. While the offer is pending, the next balloon is
    // made closable too and gets no close timer.
    EXPECT_TRUE(probe().updateAvailable());
    controller->processMessage("display_message shown as an offer");
    EXPECT_TRUE(p.balloons.last().closable) << "still an offer";

    // The close button: the window goes by itself, nothing is sent, the offer is over.
    p.balloons.last().delegate->balloonWillClose();
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_FALSE(probe().updateAvailable());
    // Here the window reports that it is already closing, so the controller must only forget it
    // and not hide it as well.
    EXPECT_FALSE(p.balloons.last().hidden) << "not hidden by us";
    controller->processMessage("display_message plain again");
    EXPECT_FALSE(p.balloons.last().closable);
    p.runLoop.advance(5s);
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_THAT(p.journal, IsEmpty());
}

TEST_F(Controller, CloseBalloonTaskAnswersThatTheUserIgnoredTheOffer) {
    start();
    controller->processMessage("[SERVICE]updateAvailable");
    p.peers.push_back(replying({}));
    controller->closeBalloonTask();
    // Ignoring the offer is an answer too: it is sent to the service and the console is started,
    // just as after a click.
    EXPECT_THAT(p.journal, ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userIgnoredUpdate\n",
                                       "close", openConsole));
    EXPECT_FALSE(probe().balloonOpen());
}

// ---- balloons as the desktop's notifications --------------------------------------------

const std::string offerText =
    "New update available for Skelvane Dede! To apply this update click here.";

TEST_F(Controller, WithoutATrayBalloonsAreNotificationsThatAnswerAsBalloonsDo) {
    start();
    // Changed after the start on purpose: whether to use a balloon or a notification is decided
    // for each message.
    p.statusItem.tray = false;
    controller->processMessage("display_message Backup finished");
    ASSERT_EQ(p.notifications.shown.size(), 1u);
    EXPECT_THAT(p.balloons.made, IsEmpty()) << "no balloon window";
    EXPECT_EQ(p.notifications.last().text, "Backup finished");
    EXPECT_FALSE(p.notifications.last().offer);
    // After 5 s the notification is released, and with it the controller's balloon state, so the
    // next message is not taken for one that meets an open balloon.
    p.runLoop.advance(5s); // the balloon's time: let go, left with the service
    EXPECT_TRUE(p.notifications.last().released);
    EXPECT_FALSE(probe().baloowWindowFlag());

    // The offer: its default action is the balloon's click.
    controller->processMessage("[SERVICE]updateAvailable");
    EXPECT_TRUE(p.notifications.last().offer);
    EXPECT_EQ(p.notifications.last().text, offerText);
    p.runLoop.advance(60s);
    EXPECT_TRUE(probe().balloonOpen()) << "an offer has no close timer";
    p.journal.clear(); // the session told that it has no tray, meanwhile
    p.peers.push_back(replying({}, false));
    p.notifications.last().delegate->mouseDown();
    EXPECT_THAT(p.journal, ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userRequiresUpdate\n",
                                       "close", openConsole));
    EXPECT_TRUE(p.notifications.last().hidden && p.notifications.last().released);

    // Dismissed: a closed balloon, no answer. Expired: a balloon that timed out.
    p.journal.clear();
    controller->processMessage("[SERVICE]updateAvailable");
    // Dismissing ends the offer for good, whereas the expiry below leaves it pending. Neither
    // sends anything to the service.
    p.notifications.last().delegate->balloonWillClose();
    EXPECT_FALSE(probe().updateAvailable());
    EXPECT_FALSE(probe().balloonOpen());
    controller->processMessage("[SERVICE]updateAvailable");
    p.notifications.last().delegate->balloonTimedOut();
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_FALSE(probe().baloowWindowFlag());
    EXPECT_TRUE(probe().updateAvailable()) << "as a balloon closed by a following text";
    EXPECT_THAT(p.journal, IsEmpty());

    // A tray comes: balloons hang from it again.
    controller->closeBalloonTask();
    p.statusItem.tray = true;
    controller->processMessage("display_message back in the tray");
    EXPECT_EQ(p.balloons.made.size(), 1u);
    // The plain message and three offers: one clicked, one dismissed, one expired.
    EXPECT_EQ(p.notifications.shown.size(), 4u);
}

TEST_F(Controller, WithoutATrayOrANotificationServiceTheBalloonWindowStays) {
    start();
    p.statusItem.tray = false;
    // With neither a tray nor a notification service, the balloon window is what is left to show
    // the message.
    p.notifications.service = false;
    controller->processMessage("display_message x");
    EXPECT_EQ(p.balloons.made.size(), 1u);
    EXPECT_THAT(p.notifications.shown, IsEmpty());
}

TEST_F(Controller, DoNotDisturbFilesMessagesAndHoldsTheOfferUntilItEnds) {
    start();
    // Sets the value without reporting a change. The calls to set further down do report one, and
    // that is what brings a waiting offer out.
    p.doNotDisturb.value = true; // with a tray, too
    controller->processMessage("display_message filed quietly");
    EXPECT_THAT(p.balloons.made, IsEmpty());
    ASSERT_EQ(p.notifications.shown.size(), 1u);
    EXPECT_FALSE(p.notifications.last().offer);

    // An offer is not filed as a message is, because it needs an answer; it waits unseen, with no
    // limit to the wait.
    controller->processMessage("[SERVICE]updateAvailable");
    EXPECT_EQ(p.notifications.shown.size(), 1u) << "nothing pops up";
    EXPECT_FALSE(p.notifications.last().hidden) << "the message stays filed";
    EXPECT_THAT(p.balloons.made, IsEmpty());
    controller->processMessage("display_message while it waits");
    EXPECT_EQ(p.notifications.shown.size(), 1u) << "an offer's kind of balloon waits too";
    p.runLoop.advance(10min);

    p.doNotDisturb.set(false);
    ASSERT_EQ(p.balloons.made.size(), 1u);
    EXPECT_TRUE(p.balloons.last().closable);
    // The offer's own wording appears, not the text that arrived while it waited; that text is
    // lost.
    EXPECT_EQ(p.textField.text, offerText);
    p.doNotDisturb.set(true);
    p.doNotDisturb.set(false);
    EXPECT_EQ(p.balloons.made.size(), 1u) << "shown once";

    // An offer answered while it waits is not shown when do-not-disturb ends.
    controller->closeBalloonTask();
    p.doNotDisturb.value = true;
    controller->processMessage("[SERVICE]updateAvailable");
    // Answers the offer while it is still hidden, so the end of do-not-disturb finds nothing to
    // show and the count stays at 1.
    controller->closeBalloonTask();
    p.doNotDisturb.set(false);
    EXPECT_EQ(p.balloons.made.size(), 1u);
}

TEST_F(Controller, DoNotDisturbEndingWhileAMessageIsFiledStillShowsTheOffer) {
    start();
    p.doNotDisturb.value = true;
    // This message still counts as an open balloon when the offer arrives. Elsewhere that would
    // use up the newcomer, but a waiting offer has to outlast it.
    controller->processMessage("display_message filed");
    controller->processMessage("[SERVICE]updateAvailable");
    p.doNotDisturb.set(false);
    EXPECT_TRUE(p.notifications.last().released) << "the filed message's balloon let go";
    ASSERT_EQ(p.balloons.made.size(), 1u);
    EXPECT_TRUE(probe().balloonOpen());
    EXPECT_EQ(p.textField.text, offerText);
}

TEST_F(Controller, ASessionWithoutATrayIsToldOnceWhereTheCommandsAre) {
    const auto told = [this] { return p.notifications.posted.size(); };
    struct Case {
        bool tray, service, toldBefore;
        std::size_t posts;
    };
    // Just one mix leads to a notice: no tray, a service to show it, and no marker from an earlier
    // notice. Each of the other three cases changes one of these.
    for (const Case c : {Case{false, true, false, 1}, Case{true, true, false, 0},
                         Case{false, true, true, 0}, Case{false, false, false, 0}}) {
        p.notifications.posted.clear();
        p.statusItem.tray = c.tray;
        p.notifications.service = c.service;
        p.host.present.clear();
        if (c.toldBefore)
            p.host.present.insert(p.noTrayToldMarker);
        start();
        // The check comes with the first 30-second tick and not at the start, so a tray has until
        // then to appear.
        p.runLoop.advance(29999ms);
        EXPECT_EQ(told(), 0u);
        p.runLoop.advance(1ms);
        EXPECT_EQ(told(), c.posts) << c.tray << c.service << c.toldBefore;
        // Ten minutes bring 20 more ticks, none of which may repeat the notice.
        p.runLoop.advance(10min);
        EXPECT_EQ(told(), c.posts) << "once";
        if (c.posts) {
            EXPECT_THAT(p.notifications.posted[0],
                        testing::AllOf(testing::HasSubstr("panel with a system tray"),
                                       testing::HasSubstr("entry")));
            // The marker is what a later session finds, as in the case with toldBefore set, where
            // nothing is posted.
            EXPECT_THAT(p.journal, testing::Contains("marker " + p.noTrayToldMarker));
        }
        // Ends this controller before the next case changes the platform that it uses.
        controller.reset();
    }
}

// ---- the update offer from the status menu ----------------------------------------------

const std::set<std::string> offerItems{"answerUpdateOffer", "closeUpdateOffer"};

TEST_F(Controller, TheOffersMenuItemsShowExactlyWhileTheOfferDoes) {
    start();
    EXPECT_THAT(p.menu.shown, IsEmpty());
    controller->processMessage("display_message plain");
    EXPECT_THAT(p.menu.shown, IsEmpty()) << "a plain balloon";
    // Lets the plain balloon close, since an offer that met it open would close it and stay hidden
    // itself.
    p.runLoop.advance(5s);

    // Each way an offer goes takes its items with it.
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"a following text", [&] { controller->processMessage("display_message hides it"); }},
        {"the close button", [&] { p.balloons.last().delegate->balloonWillClose(); }},
        {"the menu's close item", [&] { controller->closeUpdateOffer(); }},
    };
    for (const auto& [how, end] : endings) {
        // After the first ending the offer was only hidden and is still pending, and this message
        // shows it again; after the other two it raises a new one.
        controller->processMessage("[SERVICE]updateAvailable");
        EXPECT_EQ(p.menu.shown, offerItems) << how;
        end();
        EXPECT_THAT(p.menu.shown, IsEmpty()) << how;
    }
    // An offer hidden by a following text shows again, items and all, with the next balloon.
    controller->processMessage("[SERVICE]updateAvailable");
    controller->processMessage("display_message hides it");
    controller->processMessage("display_message shown as an offer");
    // The items follow what is on show, not whether an offer is pending: they went with the hidden
    // offer and return with it.
    EXPECT_EQ(p.menu.shown, offerItems);
    p.peers.push_back(replying({}, false));
    controller->answerUpdateOffer();
    EXPECT_THAT(p.menu.shown, IsEmpty());
}

TEST_F(Controller, TheMenusAnswerIsAClickOnTheOfferAndItsCloseSendsNothing) {
    start();
    controller->processMessage("[SERVICE]updateAvailable");
    p.journal.clear();
    p.peers.push_back(replying({}, false));
    controller->answerUpdateOffer();
    EXPECT_THAT(p.journal, ElementsAre("connect 127.0.0.1:9560", "write [TRAY]userRequiresUpdate\n",
                                       "close", openConsole));
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_FALSE(probe().updateAvailable());
    // The controller hides the window itself here, because the choice came from the menu and the
    // window does not know of it.
    EXPECT_TRUE(p.balloons.last().hidden && p.balloons.last().released);

    controller->processMessage("[SERVICE]updateAvailable");
    p.journal.clear();
    // Ends the offer without telling the service, in contrast to closeBalloonTask, which sends
    // that the user ignored it.
    controller->closeUpdateOffer();
    EXPECT_THAT(p.journal, IsEmpty());
    EXPECT_FALSE(probe().balloonOpen());
    EXPECT_FALSE(probe().updateAvailable());
    controller->processMessage("display_message plain again");
    EXPECT_FALSE(p.balloons.last().closable) << "the offer is over";

    // With no offer showing (a choice that comes late), neither does anything: not to a
    // plain balloon, nor to an offer hidden by a following text.
    const auto made = p.balloons.made.size();
    // The plain balloon from the line above is open. Neither menu choice may close it or send
    // anything, as it is not an offer.
    controller->answerUpdateOffer();
    controller->closeUpdateOffer();
    EXPECT_TRUE(probe().balloonOpen());
    controller->processMessage("[SERVICE]updateAvailable"); // closes the plain one
    // The offer is pending but not on show, so both choices must leave it as it is; it is still
    // available afterwards and no new balloon was made.
    controller->answerUpdateOffer();
    controller->closeUpdateOffer();
    EXPECT_TRUE(probe().updateAvailable());
    EXPECT_EQ(p.balloons.made.size(), made);
    EXPECT_THAT(p.journal, IsEmpty());
}

} // namespace
