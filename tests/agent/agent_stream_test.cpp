// The event stream end to end in the sandbox: the real binary against the stand-in service
// that closes and restarts, its CPU use with nothing listening or with a service that only
// accepts, sends a line and closes, the update offer's click answered on a connection of its
// own, and an agent run by an ordinary user against listeners of root, of that user and of
// another user.
#include "CorrimontMenulet/agent/Agent.h"
#include "platform/ui/balloon/BalloonWindow.h"
#include "tests/agent/AgentHarness.h"
#include "tests/agent/AppControllerProbe.h"
#include "tests/support/SandboxTest.h"

#include <QApplication>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fcntl.h>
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

// This process as the agent's user for a while: root can come back (the saved user id
// stays root's) to stop what it started.
class AsUser {
  public:
    explicit AsUser(uid_t user) {
        EXPECT_EQ(setresgid(user, user, 0), 0);
        EXPECT_EQ(setresuid(user, user, 0), 0);
    }
    ~AsUser() {
        EXPECT_EQ(setresuid(0, 0, 0), 0);
        EXPECT_EQ(setresgid(0, 0, 0), 0);
    }
    AsUser(const AsUser&) = delete;
    AsUser& operator=(const AsUser&) = delete;
};

// The agent's standard error (its log) in a file while it lives.
class CapturedLog {
  public:
    explicit CapturedLog(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedLog() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    long count(const std::string& line) const { return countLines(lines(readFile(path_)), line); }

  private:
    std::string path_;
    int saved_ = -1;
};

TEST(EventStream, OnlyRootsOrTheUsersOwnListenerIsTheService) {
    SKIP_UNLESS_SANDBOX();
    constexpr uid_t agentUser = 1000;
    struct Case {
        const char* name;
        uid_t listener;
        bool service;
    };
    for (const auto& c : {Case{"root's", 0, true}, Case{"the user's own", agentUser, true},
                          Case{"another user's", 1001, false}}) {
        SCOPED_TRACE(c.name);
        sandbox::runTest([&] {
            startQt();
            installConsoleOpener();
            Service listener({}, "display_message please sign in again\n", c.listener);
            {
                AsUser user(agentUser);
                CapturedLog log("/tmp/agent.log");
                const std::string refusal = "port 9560 is held by uid 1001, not by the service: "
                                            "connection closed";
                Agent agent(MENULET_BUNDLE);
                AppControllerProbe probe(agent.controller());

                // The stream: the listener's text is a balloon only from the service; from
                // anyone else's the connection is closed and tried again after its pauses.
                EXPECT_EQ(spinUntil([&] { return probe.balloonOpen(); }, 1500), c.service);
                if (!c.service) {
                    EXPECT_TRUE(spinUntil([&] {
                        return countLines(listener.log(), "stream open") >= 3;
                    })) << "tried again";
                    EXPECT_EQ(log.count(refusal), 1) << "once for the stream's attempts";
                }
                agent.controller().mouseDown(); // a plain balloon goes, nothing sent

                // A console command: refused, it starts the console with its marker.
                agent.controller().backupFiles();
                spinFor(500);
                if (c.service) {
                    EXPECT_TRUE(listener.waitForLog("command gotobackup"));
                    EXPECT_TRUE(openerLog().empty());
                } else {
                    EXPECT_THAT(listener.log(),
                                testing::Not(testing::Contains(testing::HasSubstr("command"))));
                    EXPECT_THAT(openerLog(), ElementsAre("args: -a /Applications/SkelvanePlus.app",
                                                         "marker: /tmp/obackup.pid"));
                    EXPECT_EQ(log.count(refusal), 2);
                }

                // An update answer: refused, it is not sent and starts nothing.
                const auto starts = openerLog().size();
                agent.controller().processMessage("[SERVICE]updateAvailable");
                ASSERT_TRUE(probe.balloonOpen());
                agent.controller().mouseDown();
                spinFor(500);
                if (c.service) {
                    EXPECT_TRUE(listener.waitForLog("tray [TRAY]userRequiresUpdate"));
                    EXPECT_EQ(openerLog().size(), starts + 1);
                    EXPECT_EQ(log.count(refusal), 0);
                } else {
                    EXPECT_THAT(listener.log(),
                                testing::Not(testing::Contains(testing::HasSubstr("[TRAY]"))));
                    EXPECT_EQ(openerLog().size(), starts);
                    EXPECT_EQ(log.count(refusal), 3);
                }
            }
        });
    }
}

} // namespace
