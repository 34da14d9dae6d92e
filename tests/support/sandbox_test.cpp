#include "tests/support/SandboxTest.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool canListenOn9560() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9560);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok =
        fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

} // namespace

TEST(Sandbox, WritesToFixedPathsStayInside) {
    SKIP_UNLESS_SANDBOX();
    const fs::path app = "/Applications/SandboxProbe.app/Contents/Info";
    const fs::path tool = "/usr/bin/sandbox-probe-tool";
    ASSERT_FALSE(fs::exists(app.parent_path().parent_path()));
    sandbox::runTest([&] {
        fs::create_directories(app.parent_path());
        std::ofstream(app) << "inside";
        std::ofstream(tool) << "#!/bin/sh\n";
        EXPECT_TRUE(fs::exists(app));
        EXPECT_TRUE(fs::exists("/proc/self/exe"));
        EXPECT_TRUE(sandbox::entriesBesideTrees("/tmp").empty());
    });
    EXPECT_FALSE(fs::exists(app.parent_path().parent_path()));
    EXPECT_FALSE(fs::exists(tool));
}

TEST(Sandbox, HasItsOwnLoopbackAndPorts) {
    SKIP_UNLESS_SANDBOX();
    // Two sandboxes at once can both own port 9560: each has its own network namespace.
    sandbox::runTest([&] {
        EXPECT_TRUE(canListenOn9560());
        EXPECT_EQ(sandbox::run([] { return canListenOn9560() ? 0 : 1; }), 0);
    });
}

TEST(Sandbox, SeesOnlyItsOwnProcessesWhichEndWithIt) {
    SKIP_UNLESS_SANDBOX();
    const pid_t outside = getpid();
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    sandbox::runTest([&] {
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(outside))) << "the test's runner";
        // Left running, holding the pipe's write end: its end closes the pipe.
        if (fork() == 0) {
            close(pipeEnds[0]);
            pause();
            _exit(0);
        }
    });
    close(pipeEnds[1]);
    pollfd read{pipeEnds[0], POLLIN, 0};
    ASSERT_EQ(poll(&read, 1, 5000), 1) << "a process the sandbox left still runs";
    char byte = 0;
    EXPECT_EQ(::read(pipeEnds[0], &byte, 1), 0);
    close(pipeEnds[0]);
}

TEST(Sandbox, RunsFromAMountOfItsOwnInsideAChroot) {
    SKIP_UNLESS_SANDBOX();
    // As in a build root: "/" a chroot, the program started there from a folder that is a
    // mount of its own. The inner sandbox must keep that folder under its path here.
    const std::string runner = SANDBOX_RUN;
    sandbox::runTest(
        [&] {
            const int status = std::system((runner + " -- test -x " + runner).c_str());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        },
        {{fs::path(runner).parent_path().string()}});
}

TEST(Sandbox, ReportsChildStatus) {
    SKIP_UNLESS_SANDBOX();
    EXPECT_EQ(sandbox::run([] { return 7; }), 7);
    EXPECT_EQ(sandbox::exec({"sh", "-c", "kill -TERM $$"}), 128 + 15);
    EXPECT_EQ(sandbox::exec({"no-such-program-anywhere"}), 127);
    EXPECT_EQ(sandbox::run([]() -> int { throw std::runtime_error("escaped"); }), 1);
}
