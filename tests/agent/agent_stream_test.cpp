// The event stream end to end in the sandbox: the real binary against the stand-in service
// that closes and restarts, its CPU use with nothing listening, and the update offer's click
// answered on a connection of its own.
#include "Agent.h"
#include "AgentHarness.h"
#include "BalloonWindow.h"
#include "SandboxTest.h"

#include <QApplication>
#include <chrono>
#include <gmock/gmock.h>
#include <thread>

using namespace harness;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

long countLines(const std::vector<std::string>& log, const std::string& line) {
    return std::count(log.begin(), log.end(), line);
}

TEST(EventStream, TheAgentFollowsTheServiceThroughClosesAndRestarts) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt(); // for the waiting helpers only; the agent is the real program
        auto service = std::make_unique<Service>(std::vector<std::string>{},
                                                 "display_message one\n#sleep 0.3\n#close\n");
        AgentProcess agent;
        ASSERT_TRUE(agent.running());
        EXPECT_TRUE(spinUntil([&] { return countLines(service->log(), "stream open") >= 3; }))
            << "reopened after each close";

        service.reset(); // the service goes away ...
        std::this_thread::sleep_for(2s);
        service = std::make_unique<Service>(std::vector<std::string>{});
        // ... and comes back: found again within the longest pause between attempts.
        EXPECT_TRUE(service->waitForLog("stream open", 8000));
        const std::string err = readFile("/tmp/agent.err");
        EXPECT_EQ(err.find("failure"), std::string::npos) << err;
    });
}

TEST(EventStream, WithNothingListeningTheAgentStaysNearlyIdle) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        AgentProcess agent;
        std::this_thread::sleep_for(2s); // past the start-up
        const double before = agent.cpuSeconds();
        std::this_thread::sleep_for(10s);
        const double used = agent.cpuSeconds() - before;
        ASSERT_TRUE(agent.running()) << readFile("/tmp/agent.err");
        std::printf("CPU time over 10 s with nothing listening: %.3f s\n", used);
        // A reconnection loop without pauses burns the whole 10 s.
        EXPECT_LT(used, 0.5);
    });
}

TEST(EventStream, ClickingTheUpdateOfferAnswersOnASecondConnection) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        Service service({}, "[SERVICE]updateAvailable\n");
        Agent agent(MENULET_BUNDLE);
        ASSERT_TRUE(spinUntil([&] { return agent.controller().balloonOpen(); }));
        platform::ui::BalloonWindow* offer = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<platform::ui::BalloonWindow*>(w); b && b->isVisible())
                offer = b;
        ASSERT_TRUE(offer);

        emit offer->mouseDown();
        EXPECT_TRUE(service.waitForLog("tray [TRAY]userRequiresUpdate"));
        EXPECT_THAT(openerLog(), ElementsAre("args: -a /Applications/SkelvanePlus.app"));
        EXPECT_FALSE(agent.controller().balloonOpen());
        EXPECT_FALSE(agent.controller().updateAvailable());
        spinFor(300);
        EXPECT_EQ(countLines(service.log(), "stream open"), 1) << "the stream stays as it was";
    });
}

} // namespace
