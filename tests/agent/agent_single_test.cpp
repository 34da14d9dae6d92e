// One agent per user, with the real program in the sandbox: a second start ends at once and
// leaves the first alone, a start after the first was killed connects at once, verb runs
// work beside a running agent, and another user's agent runs beside it.
#include "tests/agent/AgentHarness.h"
#include "tests/support/SandboxTest.h"

#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gmock/gmock.h>
#include <unistd.h>

using namespace harness;
namespace fs = std::filesystem;

namespace {

// A start after kill -9 connects within a second; the sanitizers slow the start-up down.
#if defined(__SANITIZE_ADDRESS__)
constexpr int connectWithinMs = 3000;
#else
constexpr int connectWithinMs = 1000;
#endif

long streamsOpened(const Service& service) {
    const auto log = service.log();
    return std::count(log.begin(), log.end(), "stream open");
}

// A run of the program with its standard error in errPath.
AgentProcess::Options run(const std::string& errPath, std::vector<std::string> args = {},
                          std::optional<uid_t> user = std::nullopt) {
    AgentProcess::Options options;
    options.stderrPath = errPath;
    options.args = std::move(args);
    options.user = user;
    return options;
}

TEST(OneAgentPerUser, ASecondStartEndsAtOnceWithOneLineAndTheFirstKeepsItsConnection) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt(); // for the waiting helpers only
        Service service({});
        AgentProcess first;
        ASSERT_TRUE(service.waitForLog("stream open"));

        AgentProcess second(run("/tmp/second.err"));
        EXPECT_EQ(second.waitForExit(3000), 0);
        const auto said = lines(readFile("/tmp/second.err"));
        ASSERT_EQ(said.size(), 1u) << readFile("/tmp/second.err");
        EXPECT_THAT(said[0], testing::HasSubstr("already runs"));

        spinFor(1000);
        EXPECT_EQ(streamsOpened(service), 1);
        EXPECT_THAT(service.log(), testing::Not(testing::Contains("stream closed")));
        EXPECT_TRUE(first.running());
    });
}

TEST(OneAgentPerUser, AfterTheFirstIsKilledANewStartConnectsWithinASecond) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        const int listener = listenOnServicePort(4);
        ASSERT_GE(listener, 0);
        AgentProcess first;
        const int held = acceptWithin(listener, 5000);
        ASSERT_GE(held, 0);
        kill(first.pid(), SIGKILL);
        ASSERT_TRUE(first.waitForExit(2000));

        QElapsedTimer clock;
        clock.start();
        AgentProcess next;
        const int connected = acceptWithin(listener, connectWithinMs);
        EXPECT_GE(connected, 0) << "no connection after " << clock.elapsed() << " ms";
        EXPECT_TRUE(next.running());
        for (int fd : {held, connected, listener})
            if (fd >= 0)
                close(fd);
    });
}

TEST(OneAgentPerUser, AVerbRunWhileTheAgentRunsDoesItsWork) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        Service service({});
        AgentProcess agent;
        ASSERT_TRUE(service.waitForLog("stream open"));
        fs::create_directories("/Users/Shared/Skelvane");

        AgentProcess verb(run("/tmp/verb.err", {"addplaces", "/Users/Shared/Skelvane"}));
        EXPECT_EQ(verb.waitForExit(10000), 0) << readFile("/tmp/verb.err");
        EXPECT_THAT(lines(readFile("/root/.config/gtk-3.0/bookmarks")),
                    testing::Contains(testing::StartsWith("file:///Users/Shared/Skelvane")));
        EXPECT_TRUE(agent.running());
        EXPECT_EQ(streamsOpened(service), 1);
    });
}

TEST(OneAgentPerUser, AnotherUsersAgentRunsBeside) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        Service service({});
        AgentProcess mine;
        ASSERT_TRUE(service.waitForLog("stream open"));

        AgentProcess theirs(run("/tmp/theirs.err", {}, 1000));
        EXPECT_TRUE(spinUntil([&] { return streamsOpened(service) == 2; }))
            << readFile("/tmp/theirs.err");
        EXPECT_TRUE(mine.running());
        EXPECT_TRUE(theirs.running()) << readFile("/tmp/theirs.err");
    });
}

} // namespace
