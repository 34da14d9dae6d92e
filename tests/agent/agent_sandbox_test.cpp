// The agent put together (interface file from the built bundle, Qt stand-ins offscreen, real
// sockets and child programs) inside the sandbox, where port 9560, /usr/bin/open and /tmp
// belong to the test. Menu choices are made by triggering the interface file's actions.
#include "CorrimontMenulet/agent/Agent.h"
#include "tests/agent/AgentHarness.h"
#include "tests/agent/AppControllerProbe.h"
#include "tests/support/SandboxTest.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace harness;
using menulet::agent::Agent;
using menulet::agent::AppControllerProbe;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

const std::string consoleArgs = "args: -a /Applications/SkelvanePlus.app";

// Finds the action by object name in the interface's object tree and fires it as a click would.
// ASSERT_TRUE leaves only this helper, so after an unknown name the calling test goes on to its
// own checks.
void trigger(Agent& agent, const char* name) {
    auto* action = agent.interface()->findChild<QAction*>(name);
    ASSERT_TRUE(action) << name;
    action->trigger();
}

// Removes the markers and the opener's log, so that a marker left by one case is not reported
// again in the next. Other files in /tmp stay.
void clearTmp() {
    for (const auto& e : fs::directory_iterator("/tmp"))
        if (e.path().extension() == ".pid" || e.path().filename() == "open.log")
            fs::remove(e.path());
}

TEST(AgentInSandbox, StartsWithItsPictureToolTipMenuAndFirstConnection) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        const int listener = listenOnServicePort(4);
        ASSERT_GE(listener, 0);

        // Has to come before the Agent is built, since the library check below looks at what its
        // start has loaded.
        unsetenv("XDG_CURRENT_DESKTOP"); // not GNOME
        Agent agent(MENULET_BUNDLE);
        // What the start does not need waits for its first use: GIO (GNOME's do-not-disturb
        // setting, the verb run's folder icons) with its libraries.
        std::ifstream maps("/proc/self/maps");
        // The Agent runs in this process, so a library it had loaded would show here by its path,
        // one line for each mapped region.
        for (std::string line; std::getline(maps, line);)
            EXPECT_EQ(line.find("/libgio-2.0"), std::string::npos) << line;
        auto& tray = agent.statusItem().icon();
        EXPECT_EQ(tray.toolTip().toStdString(), "Skelvane Dede");
        // Two null icons would both render to null images, which compare equal; without this check
        // the comparison below could pass with no picture at all.
        ASSERT_FALSE(tray.icon().isNull());
        EXPECT_EQ(tray.icon().pixmap(22).toImage(),
                  agent.statusItem().alternateIcon().pixmap(22).toImage())
            << "the highlighted picture is the same";
        EXPECT_TRUE(agent.statusItem().highlightMode());
        EXPECT_EQ(tray.contextMenu(), agent.statusMenu());

        std::vector<std::string> names;
        for (QAction* action : agent.statusMenu()->actions()) {
            if (action->isSeparator())
                continue;
            // Both update offer entries are in the menu from the start and merely hidden, so they
            // belong in the list of names below as well.
            names.push_back(action->objectName().toStdString());
            if (names.back().ends_with("UpdateOffer")) {
                EXPECT_FALSE(action->isVisible())
                    << names.back() << " shows only while an update offer does";
            }
        }
        // The order is left open, but a missing, extra or repeated entry fails.
        EXPECT_THAT(names, testing::UnorderedElementsAre(
                               "launchConsole", "recoverFiles", "backupFiles", "aboutKV",
                               "onlineDocumentation", "settings", "liveSupport", "quit",
                               "answerUpdateOffer", "closeUpdateOffer"));
        // A left click opens the menu as a right click does; while open, the menu mode holds.
        emit tray.activated(QSystemTrayIcon::Trigger);
        // No events are processed between the signal and these checks, so the menu has to open and
        // the tracking mode to begin within the signal's own call; hiding it has to end the mode
        // just as directly.
        EXPECT_TRUE(agent.statusMenu()->isVisible());
        EXPECT_TRUE(agent.runLoop().tracking());
        agent.statusMenu()->hide();
        EXPECT_FALSE(agent.runLoop().tracking());

        ASSERT_TRUE(agent.view());
        EXPECT_EQ(agent.view()->parentWidget(), nullptr) << "the balloon content stands alone";
        EXPECT_TRUE(agent.view()->findChild<QLabel*>("textField"));

        // The event stream's first connection comes at start, without a timer.
        EXPECT_GE(acceptWithin(listener, 5000), 0);
    });
}

// The bundle made here holds the interface file and no picture, so the start has to get past the
// missing image and still set up the tool tip and the menu.
TEST(AgentInSandbox, WithoutItsPictureStillHasToolTipAndMenu) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        const fs::path bundle = "/tmp/Bare.app/Contents/Resources";
        fs::create_directories(bundle);
        fs::copy_file(fs::path(MENULET_BUNDLE) / "Contents/Resources/MainMenu.ui",
                      bundle / "MainMenu.ui");
        Agent agent("/tmp/Bare.app");
        auto& tray = agent.statusItem().icon();
        EXPECT_EQ(tray.toolTip().toStdString(), "Skelvane Dede");
        const QImage picture = tray.icon().pixmap(22).toImage();
        EXPECT_EQ(picture.pixelColor(11, 11).alpha(), 0) << "a blank item, not a stray picture";
        EXPECT_EQ(tray.contextMenu(), agent.statusMenu());
    });
}

// One menu choice: the action's object name, the entry it should leave in the service's log, and
// the marker file expected beside the console start, or nullptr for a command that has none.
struct ActionCase {
    const char* action;
    const char* line;
    const char* marker;
};

TEST(AgentInSandbox, EveryMenuChoiceSendsItsCommandAndStartsTheConsoleWhenRefused) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        const ActionCase cases[] = {
            {"launchConsole", "command gotostatus", nullptr},
            {"recoverFiles", "command gotorestore", "/tmp/orestore.pid"},
            {"backupFiles", "command gotobackup", "/tmp/obackup.pid"},
            {"aboutKV", "command gotoabout", "/tmp/oabout.pid"},
            {"onlineDocumentation", "command gotosupport", "/tmp/osupport.pid"},
            {"settings", "command gotosettings", "/tmp/osettings.pid"},
            {"liveSupport", "command gotokvmessage", "/tmp/kvmessage.pid"},
        };
        // The service answers 0 to each command, which counts as not handled, so each of the
        // choices goes on to start the console.
        Service service({"--reply", "0"});
        Agent agent(MENULET_BUNDLE);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.action);
            clearTmp();
            trigger(agent, c.action);
            EXPECT_TRUE(service.waitForLog(c.line));
            // For recoverFiles this gives the args line followed by "marker: /tmp/orestore.pid";
            // for launchConsole the args line stands alone.
            std::vector<std::string> expected{consoleArgs};
            if (c.marker)
                expected.push_back(std::string("marker: ") + c.marker);
            EXPECT_EQ(openerLog(), expected) << "marker present before the console started";
        }
    });
}

struct OutcomeCase {
    const char* reply; // nullptr: nothing listening
    bool consoleStarted;
};

// A reply of 1 and a close without a reply both count as handled. A 0, silence, an unreadable
// reply and a refused connection each start the console.
TEST(AgentInSandbox, TheConsoleStartsOnlyWhenTheCommandIsNotConfirmed) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        const OutcomeCase cases[] = {
            {"1", false},   {"close", false}, {"0", true},
            {"hang", true}, {"junk", true},   {nullptr, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.reply ? c.reply : "nothing listening");
            clearTmp();
            // Declared outside the if and ahead of the Agent, so the service lives through the
            // whole case and is destroyed after the agent. It stays empty when nothing should
            // listen.
            std::unique_ptr<Service> service;
            if (c.reply)
                service = std::make_unique<Service>(std::vector<std::string>{"--reply", c.reply});
            Agent agent(MENULET_BUNDLE);
            trigger(agent, "backupFiles"); // returns within the connect and reply limits
            if (service) {
                EXPECT_TRUE(service->waitForLog("command gotobackup"));
            }
            if (c.consoleStarted)
                EXPECT_THAT(openerLog(), ElementsAre(consoleArgs, "marker: /tmp/obackup.pid"));
            else
                EXPECT_THAT(openerLog(), IsEmpty());
        }
    });
}

TEST(AgentInSandbox, APlantedLinkIsNotFollowedAndTheConsoleStartsAllTheSame) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        // The link's target does not exist, so opening the marker for creation through the link
        // would create that file in /etc.
        fs::create_symlink("/etc/planted-by-someone", "/tmp/obackup.pid");
        {
            std::ofstream existing("/tmp/orestore.pid");
            existing << "kept";
        }
        // Set five hours back so that a marker renewed during the test is clearly later, however
        // coarse the file times are.
        fs::last_write_time("/tmp/orestore.pid",
                            fs::file_time_type::clock::now() - std::chrono::hours(5));
        // Read back from the file, because the file system may round the time that was set.
        const auto before = fs::last_write_time("/tmp/orestore.pid");

        Agent agent(MENULET_BUNDLE); // nothing listening
        trigger(agent, "backupFiles");
        trigger(agent, "recoverFiles");
        EXPECT_FALSE(fs::exists("/etc/planted-by-someone"));
        EXPECT_TRUE(fs::is_symlink("/tmp/obackup.pid"));
        // An existing marker gets a new time but keeps its content, so it is neither truncated nor
        // replaced.
        EXPECT_EQ(readFile("/tmp/orestore.pid"), "kept");
        EXPECT_GT(fs::last_write_time("/tmp/orestore.pid"), before);
        // Two choices, two console starts. The first already reports orestore.pid because the test
        // created it beforehand; the planted link is not reported as a marker in either.
        EXPECT_THAT(openerLog(), ElementsAre(consoleArgs, "marker: /tmp/orestore.pid", consoleArgs,
                                             "marker: /tmp/orestore.pid"));
    });
}

TEST(AgentInSandbox, WhileTheMenuIsOpenATimerTickAndAStreamLineWaitUntilItCloses) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        // The service waits a second before it sends the line, which leaves time to open the menu
        // first.
        Service service({}, "#sleep 1\ndisplay_message while the menu was open\n");
        Agent agent(MENULET_BUNDLE);
        ASSERT_TRUE(service.waitForLog("stream open"));

        agent.statusMenu()->popup(QPoint(10, 10));
        ASSERT_TRUE(agent.runLoop().tracking());
        int ticks = 0;
        auto timer =
            agent.runLoop().addTimer(std::chrono::milliseconds(700), true, [&] { ++ticks; });
        // The timer falls due at 700 and 1400 ms and the line is sent at about 1000 ms, all within
        // the 1800 ms for which the menu stays open.
        spinFor(1800); // the line arrives meanwhile, and the timer falls due twice
        EXPECT_EQ(ticks, 0);
        EXPECT_FALSE(AppControllerProbe(agent.controller()).balloonOpen());

        agent.statusMenu()->hide();
        QApplication::processEvents();
        QApplication::processEvents();
        // The two due times missed while the menu was open give one tick, not two.
        EXPECT_EQ(ticks, 1);
        EXPECT_TRUE(
            spinUntil([&] { return AppControllerProbe(agent.controller()).balloonOpen(); }));
        auto* text = agent.view()->findChild<QLabel*>("textField");
        EXPECT_EQ(text->text().toStdString(), "while the menu was open");
    });
}

TEST(AgentInSandbox, ADueSplashWithTheServiceDownLeavesItsMarkerAndTheNextTimeFirst) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        const std::string settings = "/Applications/SkelvanePlus.app/Contents/Resources/settings";
        // The directory has to exist for the splash time to be written; it holds no splash file
        // yet, which is what makes the splash due.
        fs::create_directories(settings);
        Agent agent(MENULET_BUNDLE); // nothing listening, no splash file: due
        // Called directly, so the test need not wait for the agent's own timer.
        agent.controller().fireTimer();
        const auto log = openerLog();
        ASSERT_EQ(log.size(), 3u) << readFile("/tmp/open.log");
        EXPECT_EQ(log[0], consoleArgs);
        EXPECT_EQ(log[1], "marker: /tmp/oshowsplash.pid");
        EXPECT_TRUE(log[2].starts_with("splash: ")) << "the next due time is written first";
        // "splash: " is 8 characters long, so the rest is the file's content as the opener saw it.
        // That it equals the file now shows the time was written before the console started.
        EXPECT_EQ(log[2].substr(8), readFile(settings + "/splash"));

        agent.controller().fireTimer(); // not due again today
        EXPECT_EQ(openerLog().size(), 3u);
    });
}

} // namespace
