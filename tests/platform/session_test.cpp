// The per-user instance lock inside the sandbox, where /tmp and the folders' owners belong
// to the test: who holds it, that it goes with its holder and not with its children, and
// which folders and files it refuses.
#include "platform/process/Spawn.h"
#include "platform/session/InstanceLock.h"
#include "tests/support/SandboxTest.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::session::InstanceLock;
namespace fs = std::filesystem;

namespace {

const std::string fallback = "/tmp/corrimont-" + std::to_string(geteuid());

TEST(InstanceLock, OneHolderAtATimeAndNoneLeftInItsChildren) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        fs::create_directories("/run/user/0");
        chmod("/run/user/0", 0700);
        setenv("XDG_RUNTIME_DIR", "/run/user/0", 1);
        pid_t child = -1;
        {
            InstanceLock first("agent.lock");
            ASSERT_EQ(first.state(), InstanceLock::State::held) << first.reason();
            EXPECT_EQ(first.path(), "/run/user/0/agent.lock");
            // flock conflicts between open files, even in one process: this stands for a
            // second start.
            EXPECT_EQ(InstanceLock("agent.lock").state(), InstanceLock::State::heldElsewhere);
            EXPECT_EQ(InstanceLock("other.lock").state(), InstanceLock::State::held);
            // A long-lived child (a console the holder started) outlives it...
            ASSERT_EQ(platform::process::spawnChild({"/bin/sleep", "30"}, {}, child), 0);
        }
        // ... without keeping the lock.
        EXPECT_EQ(InstanceLock("agent.lock").state(), InstanceLock::State::held);
        kill(child, SIGKILL);
        (void)platform::process::waitForChild(child);
    });
}

TEST(InstanceLock, WithoutARuntimeFolderAPrivateOneIsMadeInTheHome) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        unsetenv("XDG_RUNTIME_DIR");
        fs::create_directories("/home/tester");
        setenv("HOME", "/home/tester", 1);
        umask(0);
        InstanceLock lock("agent.lock");
        ASSERT_EQ(lock.state(), InstanceLock::State::held) << lock.reason();
        EXPECT_EQ(lock.path(), "/home/tester/.cache/corrimont/agent.lock");
        for (const char* folder : {"/home/tester/.cache", "/home/tester/.cache/corrimont"}) {
            struct stat st {};
            ASSERT_EQ(lstat(folder, &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
        }
        struct stat st {};
        ASSERT_EQ(lstat(lock.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        // Without a home, a private folder under /tmp.
        unsetenv("HOME");
        InstanceLock elsewhere("agent.lock");
        ASSERT_EQ(elsewhere.state(), InstanceLock::State::held) << elsewhere.reason();
        EXPECT_EQ(elsewhere.path(), fallback + "/agent.lock");
        ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    });
}

// Another user takes the name under /tmp before the user's first start and frees it after:
// every start still meets the first one's lock.
TEST(InstanceLock, AnotherUsersFolderUnderTmpLeavesOneLockStill) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        unsetenv("XDG_RUNTIME_DIR");
        fs::create_directories("/home/tester");
        setenv("HOME", "/home/tester", 1);
        mkdir(fallback.c_str(), 0700);
        ASSERT_EQ(chown(fallback.c_str(), 1000, 1000), 0);
        InstanceLock first("agent.lock");
        ASSERT_EQ(first.state(), InstanceLock::State::held) << first.reason();
        EXPECT_EQ(InstanceLock("agent.lock").state(), InstanceLock::State::heldElsewhere);
        fs::remove_all(fallback);
        EXPECT_EQ(InstanceLock("agent.lock").state(), InstanceLock::State::heldElsewhere);
    });
}

struct Planted {
    const char* what;
    void (*plant)();
};

TEST(InstanceLock, AFolderOrFileThatIsNotTheUsersOwnIsRefusedAndLeftAlone) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("HOME"); // the folder under /tmp is the last one tried
        const Planted cases[] = {
            {"folder is a link to another's folder",
             [] {
                 fs::create_directories("/tmp/elsewhere");
                 fs::create_directory_symlink("/tmp/elsewhere", fallback);
             }},
            {"folder belongs to another user",
             [] {
                 mkdir(fallback.c_str(), 0700);
                 ASSERT_EQ(chown(fallback.c_str(), 1000, 1000), 0);
             }},
            {"folder open to others",
             [] {
                 mkdir(fallback.c_str(), 0700);
                 chmod(fallback.c_str(), 0777);
             }},
            {"folder is a file", [] { std::ofstream(fallback) << "x"; }},
            {"lock file is a link",
             [] {
                 mkdir(fallback.c_str(), 0700);
                 fs::create_symlink("/tmp/target", fallback + "/agent.lock");
             }},
            {"lock file belongs to another user",
             [] {
                 mkdir(fallback.c_str(), 0700);
                 std::ofstream(fallback + "/agent.lock") << "";
                 ASSERT_EQ(chown((fallback + "/agent.lock").c_str(), 1000, 1000), 0);
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove_all(fallback);
            fs::remove_all("/tmp/elsewhere");
            fs::remove("/tmp/target");
            c.plant();
            InstanceLock lock("agent.lock");
            EXPECT_EQ(lock.state(), InstanceLock::State::unavailable);
            EXPECT_FALSE(lock.reason().empty());
            EXPECT_FALSE(fs::exists("/tmp/elsewhere/agent.lock"));
            EXPECT_FALSE(fs::exists("/tmp/target"));
        }
    });
}

} // namespace
