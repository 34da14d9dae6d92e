#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

using namespace platform::process;
using namespace std::chrono_literals;

TEST(ChildProcess, ReadsOutputToItsEndWithoutAShell) {
    auto r = run("/bin/echo", {"a;b", "$HOME", "two words"});
    EXPECT_EQ(r.output, "a;b $HOME two words\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(r.timedOut);
}

TEST(ChildProcess, MergesStderrAndReadsStdinFromNull) {
    Options options;
    options.stdinFromNull = true;
    options.mergeStderr = true;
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
    auto r = run("/bin/sh", {"-c", "echo early; exec sleep 1"}, options);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.output, "early\n");
    EXPECT_FALSE(r.exitStatus);
}
