/*
 * Starts small system programs through run(), shell() and spawnChild() and checks what comes back.
 * run() collects output and exit status and throws Failure if the program cannot be started, while
 * spawnChild() returns an error number and leaves reading and waiting to the caller.
 */
#include "platform/process/ChildProcess.h"
#include "platform/process/Spawn.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform::process;
using namespace std::chrono_literals;

TEST(ChildProcess, ReadsOutputToItsEndWithoutAShell) {
    // A shell would split at the semicolon and expand $HOME; here each argument arrives unchanged.
    auto r = run("/bin/echo", {"a;b", "$HOME", "two words"});
    EXPECT_EQ(r.output, "a;b $HOME two words\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(r.timedOut);
}

TEST(ChildProcess, MergesStderrAndReadsStdinFromNull) {
    Options options;
    options.stdinFromNull = true;
    options.mergeStderr = true;
    // cat ends at once because its input is empty. Both streams share one pipe, so the lines come
    // in the order written. A non-zero exit is a result and does not throw.
    auto r = run("/bin/sh", {"-c", "cat; echo out; echo err >&2; exit 3"}, options);
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_EQ(r.exitStatus, 3);
}

TEST(ChildProcess, MissingProgramIsAFailure) {
    EXPECT_THROW(run("/nonexistent/program", {}), Failure);
    EXPECT_EQ(shell("exit 4"), 4);
}

TEST(ChildProcess, StopsWaitingAtTheLimitAndReapsLater) {
    Options options;
    options.outputTimeout = 100ms;
    // exec turns the shell into sleep, so one process holds the pipe open past the 100 ms. Output
    // read until then is kept, and the exit status stays empty because the program has not ended.
    auto r = run("/bin/sh", {"-c", "echo early; exec sleep 1"}, options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "early\n");
    EXPECT_FALSE(r.exitStatus);
}

// A caller that ignores SIGPIPE hands that on through exec unless the child is given the
// default back; the disposition shows in the child's own status file.
TEST(Spawn, SigpipeDispositionOfTheChild) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    for (const bool defaultSigpipe : {true, false}) {
        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        SpawnOptions options;
        options.stdoutFd = fds[1];
        options.defaultSigpipe = defaultSigpipe;
        pid_t pid = -1;
        ASSERT_EQ(spawnChild({"/bin/grep", "^SigIgn:", "/proc/self/status"}, options, pid), 0);
        // With our copy of the write end still open, the read loop below would never see the end
        // of the output.
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        const auto raw = waitForChild(pid);
        ASSERT_TRUE(raw);
        EXPECT_EQ(*raw, 0);
        ASSERT_GT(out.size(), 8u);
        // "SigIgn:" is seven characters long; stoull skips the tab after it and reads the mask as
        // hexadecimal.
        const unsigned long long ignored = std::stoull(out.substr(7), nullptr, 16);
        // Signal n is bit n - 1: SIGPIPE is 13 on Linux, so bit 12, mask 0x1000.
        EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1, defaultSigpipe ? 0u : 1u) << out;
    }
    // The disposition belongs to the whole process and would reach later tests.
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST(Spawn, MissingProgramIsAnErrorNumber) {
    pid_t pid = -1;
    EXPECT_EQ(spawnChild({"/nonexistent/program"}, {}, pid), ENOENT);
    EXPECT_EQ(spawnChild({}, {}, pid), EINVAL);
}
