// The agent, put together as it runs (offscreen), against a local service that misbehaves:
// a stream cut in the middle of a line, a 100 MiB flood of lines, a service that comes and
// goes every second for a minute, console commands that get no usable reply, and marker
// paths in /tmp taken by another user's link or a folder. Afterwards the agent still opens
// its menu, is idle when there is nothing to do, and has not grown.
#include "Agent.h"
#include "AgentHarness.h"
#include "SandboxTest.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace harness;
namespace fs = std::filesystem;

namespace {

constexpr long kMiB = 1024 * 1024;

long residentBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    return -1;
}

// AddressSanitizer holds freed memory back in quarantine, so the resident size says nothing
// about growth there; its leak check at exit does that job instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeans = false;
#else
constexpr bool kResidentSizeMeans = true;
#endif

// Fails when the process has grown by more than limit since resting.
void expectNoGrowth(long resting, long limit) {
    const long grown = residentBytes() - resting;
    std::printf("resident size grew by %.1f MiB\n", double(grown) / double(kMiB));
    if (kResidentSizeMeans) {
        EXPECT_LT(grown, limit);
    }
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string balloonText(Agent& agent) {
    auto* label = agent.view()->findChild<QLabel*>("textField");
    return label ? label->text().toStdString() : std::string();
}

long count(const std::vector<std::string>& log, const std::string& line) {
    return std::count(log.begin(), log.end(), line);
}

// The status menu opens on a click and closes again: the agent is not stuck. How long it
// took is shown, not judged (a loaded machine must not fail the test).
void expectMenuOpens(Agent& agent) {
    QElapsedTimer clock;
    clock.start();
    emit agent.statusItem().icon().activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(spinUntil([&] { return agent.statusMenu()->isVisible(); }));
    std::printf("menu open after %lld ms\n", static_cast<long long>(clock.elapsed()));
    agent.statusMenu()->hide();
    spinFor(50);
}

// Runs the event loop for ms, sleeping while it has nothing to do (the harness's spinning
// helpers poll, which would hide an agent that busy-loops).
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU the agent's process uses over a quiet stretch of the event loop.
double cpuWhileIdle(int ms) {
    const double before = cpuSeconds();
    runFor(ms);
    return cpuSeconds() - before;
}

} // namespace

TEST(ServiceFaults, AStreamCutInTheMiddleOfALineLosesOnlyThatHalfLine) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        Service service({"--cut", "display_message half"}, "display_message whole\n#sleep 0.2\n");
        Agent agent(MENULET_BUNDLE);
        std::set<std::string> shown;
        EXPECT_TRUE(spinUntil(
            [&] {
                shown.insert(balloonText(agent));
                return count(service.log(), "stream cut") >= 4;
            },
            20000));
        spinFor(300);
        shown.insert(balloonText(agent));
        shown.erase("");
        EXPECT_EQ(shown, std::set<std::string>{"whole"})
            << "a half line must not be joined to the next connection's first line";
        expectMenuOpens(agent);
    });
}

TEST(ServiceFaults, AFloodOfAHundredMebibytesIsReadThroughWithoutGrowth) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        Service service({"--flood", "100"}, "display_message after the flood\n");
        Agent agent(MENULET_BUNDLE);
        ASSERT_TRUE(service.waitForLog("stream open"));
        spinFor(200);
        const long resting = residentBytes();
        EXPECT_TRUE(spinUntil([&] { return balloonText(agent) == "after the flood"; }, 240000))
            << "every line of the flood read and the one after it shown";
        expectNoGrowth(resting, 32 * kMiB);
        EXPECT_LT(cpuWhileIdle(2000), 0.3) << "busy after the flood";
        expectMenuOpens(agent);
    });
}

TEST(ServiceFaults, AServiceThatComesAndGoesEverySecondForAMinute) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        Agent agent(MENULET_BUNDLE);
        spinFor(500);
        const long resting = residentBytes();
        const double cpuBefore = cpuSeconds();
        for (int second = 0; second < 60; ++second) {
            Service service({}, "display_message tick\n");
            runFor(500);
            service.stop();
            runFor(500);
        }
        const double cpuUsed = cpuSeconds() - cpuBefore;
        const long opened = count(lines(readFile("/tmp/service.log")), "stream open");
        std::printf("a minute of a service coming and going: %ld streams opened, %.2f s CPU\n",
                    opened, cpuUsed);
        // A reconnection loop without pauses would use the whole minute.
        EXPECT_LT(cpuUsed, 3.0);
        EXPECT_GT(opened, 0);
        Service service({});
        EXPECT_TRUE(service.waitForLog("stream open", 8000)) << "found again once it stays";
        expectNoGrowth(resting, 16 * kMiB);
        expectMenuOpens(agent);
    });
}

TEST(ServiceFaults, CommandsWithoutAUsableReplyLeaveTheAgentResponsive) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        for (const char* reply : {"hang", "junk"}) {
            SCOPED_TRACE(reply);
            fs::remove("/tmp/open.log");
            Service service({"--reply", reply});
            Agent agent(MENULET_BUNDLE);
            spinFor(200);
            const long resting = residentBytes();
            agent.interface()->findChild<QAction*>("backupFiles")->trigger();
            EXPECT_TRUE(service.waitForLog("command gotobackup"));
            EXPECT_EQ(count(openerLog(), "args: -a /Applications/SkelvanePlus.app"), 1);
            expectNoGrowth(resting, 16 * kMiB);
            EXPECT_LT(cpuWhileIdle(1000), 0.3);
            expectMenuOpens(agent);
        }
    });
}

TEST(ServiceFaults, MarkerPathsTakenByAnotherUserOrAFolderAreLeftAlone) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        installConsoleOpener();
        const std::pair<const char*, std::string> choices[] = {
            {"recoverFiles", "/tmp/orestore.pid"}, {"backupFiles", "/tmp/obackup.pid"},
            {"aboutKV", "/tmp/oabout.pid"},        {"onlineDocumentation", "/tmp/osupport.pid"},
            {"settings", "/tmp/osettings.pid"},    {"liveSupport", "/tmp/kvmessage.pid"},
        };
        // The kernel's protection of sticky folders already refuses to follow another user's
        // link for root; a link of the agent's own user must be left alone by the agent itself.
        enum class Plant { LinkToMissing, LinkToExisting, OwnLinkToExisting, Folder };
        const std::pair<const char*, Plant> plants[] = {
            {"another user's link to a missing file", Plant::LinkToMissing},
            {"another user's link to an existing file", Plant::LinkToExisting},
            {"the same user's link to an existing file", Plant::OwnLinkToExisting},
            {"a folder", Plant::Folder},
        };
        const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(5);
        for (const auto& [what, plant] : plants) {
            SCOPED_TRACE(what);
            fs::remove("/tmp/open.log");
            int n = 0;
            for (const auto& [action, marker] : choices) {
                const std::string victim = "/etc/victim" + std::to_string(n++);
                fs::remove_all(marker);
                fs::remove(victim);
                if (plant == Plant::Folder) {
                    fs::create_directory(marker);
                    continue;
                }
                if (plant != Plant::LinkToMissing) {
                    std::ofstream(victim) << "precious";
                    fs::last_write_time(victim, longAgo);
                }
                fs::create_symlink(victim, marker);
                if (plant != Plant::OwnLinkToExisting) {
                    ASSERT_EQ(::lchown(marker.c_str(), 1000, 1000), 0);
                }
            }

            Agent agent(MENULET_BUNDLE); // nothing listening: every choice starts the console
            for (const auto& [action, marker] : choices)
                agent.interface()->findChild<QAction*>(action)->trigger();

            EXPECT_EQ(count(openerLog(), "args: -a /Applications/SkelvanePlus.app"),
                      long(std::size(choices)));
            n = 0;
            for (const auto& [action, marker] : choices) {
                SCOPED_TRACE(marker);
                const std::string victim = "/etc/victim" + std::to_string(n++);
                if (plant == Plant::Folder) {
                    EXPECT_TRUE(fs::is_directory(fs::symlink_status(marker)));
                    EXPECT_TRUE(fs::is_empty(marker));
                    continue;
                }
                EXPECT_TRUE(fs::is_symlink(marker));
                EXPECT_EQ(fs::exists(victim), plant != Plant::LinkToMissing);
                if (plant != Plant::LinkToMissing) {
                    EXPECT_EQ(readFile(victim), "precious");
                    EXPECT_EQ(fs::last_write_time(victim), longAgo);
                }
            }
        }
    });
}
