// The event stream end to end in the sandbox: the real binary against the stand-in service
// that closes and restarts, its CPU use with nothing listening or with a service that only
// accepts, sends a line and closes, and the update offer's click answered on a connection of its
// own.
#include "CorrimontMenulet/agent/Agent.h"
#include "platform/ui/balloon/BalloonWindow.h"
#include "tests/agent/AgentHarness.h"
#include "tests/agent/AppControllerProbe.h"
#include "tests/support/SandboxTest.h"

#include <QApplication>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace harness;
using menulet::agent::Agent;
using menulet::agent::AppControllerProbe;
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

// The service writes one line before it closes: bytes alone must not make a connection one
// that lived.
TEST(EventStream, AServiceThatAcceptsAndClosesAtOnceIsNoBusyLoop) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const int listener = listenOnServicePort(64);
        ASSERT_GE(listener, 0);
        std::atomic<bool> stop{false};
        std::atomic<long> accepted{0};
        std::thread service([&] {
            while (!stop) {
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 100) == 1)
                    if (const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) {
                        (void)!send(c, "qsn_cloud:0\n", 12, MSG_NOSIGNAL);
                        close(c);
                        ++accepted;
                    }
            }
        });

        AgentProcess agent;
        std::this_thread::sleep_for(1s);
        const double before = agent.cpuSeconds();
        std::this_thread::sleep_for(10s);
        const double used = agent.cpuSeconds() - before;
        stop = true;
        service.join();
        ASSERT_TRUE(agent.running()) << readFile("/tmp/agent.err");
        std::printf("%ld connections in 11 s, %.3f s CPU in the last 10\n", accepted.load(), used);
        // Backing off to 5 s makes a handful; reconnecting at once made over a hundred thousand.
        EXPECT_LT(accepted.load(), 30);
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
        ASSERT_TRUE(
            spinUntil([&] { return AppControllerProbe(agent.controller()).balloonOpen(); }));
        platform::ui::BalloonWindow* offer = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<platform::ui::BalloonWindow*>(w); b && b->isVisible())
                offer = b;
        ASSERT_TRUE(offer);

        emit offer->mouseDown();
        EXPECT_TRUE(service.waitForLog("tray [TRAY]userRequiresUpdate"));
        EXPECT_THAT(openerLog(), ElementsAre("args: -a /Applications/SkelvanePlus.app"));
        EXPECT_FALSE(AppControllerProbe(agent.controller()).balloonOpen());
        EXPECT_FALSE(AppControllerProbe(agent.controller()).updateAvailable());
        spinFor(300);
        EXPECT_EQ(countLines(service.log(), "stream open"), 1) << "the stream stays as it was";
    });
}

} // namespace
