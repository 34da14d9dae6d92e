// The agent, put together as it runs (offscreen), against a local service that misbehaves:
// a stream cut in the middle of a line, a 100 MiB flood of lines, a service that comes and
// goes every second for a minute, console commands that get no usable reply, and marker
// paths in /tmp taken by another user's link or a folder; and against its own surroundings:
// a console opener that closes its output and stays, a standard error nobody reads. Afterwards
// the agent still opens its menu, is idle when there is nothing to do, and has not grown.
#include "CorrimontMenulet/agent/Agent.h"
#include "CorrimontMenulet/agent/QtMessages.h"
#include "tests/agent/AgentHarness.h"
#include "tests/support/SandboxTest.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace harness;
using menulet::agent::Agent;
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

// Process state letter from /proc/PID/stat ('Z' for a zombie); 0 when there is no such
// process (any more).
char processState(int pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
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

TEST(ServiceFaults, AConsoleOpenerThatClosesItsOutputAndStaysDoesNotHoldTheAgent) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt();
        std::ofstream("/usr/bin/open") << "#!/bin/sh\n"
                                          "echo $$ >> /tmp/openers\n"
                                          "echo started\n"
                                          "exec >&-\n"
                                          "exec sleep 45\n";
        chmod("/usr/bin/open", 0755);
        auto opener = [](std::size_t n) {
            return std::stoi(lines(readFile("/tmp/openers")).at(n));
        };

        Agent agent(MENULET_BUNDLE); // nothing listening: the console is started
        agent.interface()->findChild<QAction*>("backupFiles")->trigger();
        const int first = opener(0);
        EXPECT_TRUE(processState(first) != 0 && processState(first) != 'Z')
            << "the agent waited for the opener to end";
        expectMenuOpens(agent);

        // Once it ends, the next console start reaps it.
        kill(first, SIGKILL);
        ASSERT_TRUE(spinUntil([&] { return processState(first) == 'Z'; }));
        agent.interface()->findChild<QAction*>("backupFiles")->trigger();
        EXPECT_EQ(processState(first), 0) << "left a zombie";
        kill(opener(1), SIGKILL);
    });
}

TEST(ServiceFaults, AStandardErrorWhoseReaderIsGoneDoesNotEndTheAgent) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        startQt(); // for the waiting helpers only; the agent is the real program
        // With the settings folder there, the first tick's splash is due and asks the console.
        fs::create_directories("/Applications/SkelvanePlus.app/Contents/Resources/settings");
        Service service({"--reply", "1"});
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        close(fds[0]);
        AgentProcess agent(fds[1]);
        close(fds[1]);
        // The tick logs "fire timer" first, 30 s after the start.
        EXPECT_TRUE(service.waitForLog("command gotoshow_splash", 45000));
        EXPECT_TRUE(agent.running()) << "ended by its first log line";
    });
}

volatile std::sig_atomic_t standardErrorHeld = 0;

// Ends a write that waits on a full standard error (no SA_RESTART: it returns EINTR) and
// sends the later ones nowhere, so a held agent fails the test instead of hanging it.
extern "C" void releaseStandardError(int) {
    standardErrorHeld = 1;
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 2);
}

TEST(ServiceFaults, AStandardErrorNobodyDrainsDoesNotHoldTheAgent) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        struct sigaction release {};
        release.sa_handler = releaseStandardError;
        sigaction(SIGALRM, &release, nullptr);
        alarm(60);
        menulet::agent::sendQtMessagesWithoutWaiting(); // as the agent's main does
        startQt();
        installConsoleOpener();
        // Each read of the junk reply logs the whole text so far: far more than a pipe holds.
        Service service({"--reply", "junk"}, "#sleep 2\ndisplay_message still here\n");
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        const int savedStderr = dup(2);
        dup2(fds[1], 2);

        Agent agent(MENULET_BUNDLE);
        agent.interface()->findChild<QAction*>("backupFiles")->trigger();
        pollfd writable{fds[1], POLLOUT, 0};
        const bool full = poll(&writable, 1, 0) == 0;
        EXPECT_TRUE(spinUntil([&] { return balloonText(agent) == "still here"; }))
            << "the stream goes on";
        int ticks = 0;
        auto timer =
            agent.runLoop().addTimer(std::chrono::milliseconds(50), true, [&] { ++ticks; });
        EXPECT_TRUE(spinUntil([&] { return ticks >= 2; })) << "timers go on";
        expectMenuOpens(agent);

        alarm(0);
        dup2(savedStderr, 2);
        EXPECT_FALSE(standardErrorHeld) << "a write to standard error held the agent";
        EXPECT_TRUE(full) << "the pipe nobody drains was filled";
        EXPECT_EQ(count(openerLog(), "args: -a /Applications/SkelvanePlus.app"), 1);
    });
}
