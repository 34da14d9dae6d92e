/*
 * Exercises file replacement, limited reading, descriptor ownership and tilde expansion against
 * the real file system. Each FilesTest case works in a fresh directory, so counting the entries
 * there reveals a temporary file left behind. Replacement goes through writeAtomically, or step by
 * step through ReplacementFile: write, flushAndClose, then putInPlace. The remaining cases need no
 * directory and work on process state instead, namely open descriptors and the HOME variable.
 */
#include "platform/files/Files.h"
#include "platform/files/ReplacementFile.h"
#include "platform/files/UniqueFd.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::files;

class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/files_test.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndKeepsMode) {
    const std::string path = dir + "/prefs";
    ASSERT_TRUE(writeAtomically(path, "first version, long").ok);
    chmod(path.c_str(), 0600);
    ASSERT_TRUE(writeAtomically(path, "second").ok);
    EXPECT_EQ(readAll(path), "second");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type from st_mode and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

// A replacement abandoned on the way (an error, an exception) must leave the old file and no
// stray temporary behind; one put in place must leave only the new content.
TEST_F(FilesTest, ReplacementFileIsRemovedUnlessPutInPlace) {
    const std::string path = dir + "/data";
    ASSERT_TRUE(writeAtomically(path, "old").ok);
    {
        // The enclosing block ends the life of this replacement before the checks that follow it.
        // putInPlace is not called, so the destructor has to remove the temporary.
        auto file = ReplacementFile::createBeside(path, ".data.");
        ASSERT_TRUE(file);
        EXPECT_EQ(fs::path(file->path()).parent_path(), fs::path(dir));
        struct stat st {};
        ASSERT_EQ(fstat(file->fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "private until given its mode";
        ASSERT_TRUE(file->write("abandoned"));
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    auto file = ReplacementFile::createBeside(path, ".data.");
    ASSERT_TRUE(file);
    // The refusal does not spoil the object: the same replacement is then written, closed and put
    // in place.
    EXPECT_FALSE(file->putInPlace(true)) << "an open file is not complete yet";
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->flushAndClose());
    ASSERT_TRUE(file->putInPlace(true));
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, FailedWriteLeavesNothingAndSaysWhy) {
    // The parent folder is missing, so the write already fails at making its temporary, and the
    // reason has to name that step.
    const auto written = writeAtomically(dir + "/missing-folder/file", "x");
    ASSERT_FALSE(written.ok);
    EXPECT_NE(written.why.find("temporary"), std::string::npos);
    EXPECT_FALSE(readAll(dir + "/missing-folder/file"));
    EXPECT_FALSE(readAll(dir)) << "a folder is not a readable file";
}

// Dotfile managers keep settings files as links, in chains and relative or absolute: the
// write must land in the final target, beside it, and leave every link a link.
TEST_F(FilesTest, KeepingLinksWritesThroughEveryLinkOfAChain) {
    fs::create_directories(dir + "/store/deep");
    fs::create_directories(dir + "/config");
    const std::string target = dir + "/store/deep/bookmarks";
    ASSERT_TRUE(writeAtomically(target, "old").ok);
    chmod(target.c_str(), 0640);
    // Relative link text counts from the folder that holds the link. This one lies in store, so it
    // means store/deep/bookmarks; resolving it from config, where the chain starts, would miss the
    // target.
    fs::create_symlink("deep/bookmarks", dir + "/store/middle");          // relative
    fs::create_symlink(dir + "/store/middle", dir + "/config/bookmarks"); // absolute
    // The last link of a chain may name a file that does not exist yet. The write has to create it
    // in store/deep and keep the link.
    fs::create_symlink("../store/deep/not-yet", dir + "/config/dangling");

    ASSERT_TRUE(writeAtomically(dir + "/config/bookmarks", "new", {.keepLinks = true}).ok);
    ASSERT_TRUE(writeAtomically(dir + "/config/dangling", "made", {.keepLinks = true}).ok);

    EXPECT_TRUE(fs::is_symlink(dir + "/config/bookmarks"));
    EXPECT_TRUE(fs::is_symlink(dir + "/store/middle"));
    EXPECT_TRUE(fs::is_symlink(dir + "/config/dangling"));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(readAll(dir + "/store/deep/not-yet"), "made");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // None of the files made here has a name starting with a dot, so one that does is a leftover.
    for (const auto* folder : {"/config", "/store", "/store/deep"})
        for (const auto& e : fs::directory_iterator(dir + folder))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
}

TEST_F(FilesTest, WithoutKeepingLinksALinkIsReplacedAndItsTargetUntouched) {
    const std::string elsewhere = dir + "/elsewhere";
    ASSERT_TRUE(writeAtomically(elsewhere, "not ours").ok);
    chmod(elsewhere.c_str(), 0600);
    fs::create_symlink(elsewhere, dir + "/planted");
    ASSERT_TRUE(writeAtomically(dir + "/planted", "ours").ok);
    EXPECT_FALSE(fs::is_symlink(dir + "/planted"));
    EXPECT_EQ(readAll(dir + "/planted"), "ours");
    EXPECT_EQ(readAll(elsewhere), "not ours");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/planted").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "a new file, not one dressed as the link's target";
}

TEST_F(FilesTest, LinksThatLoopAreAnErrorAndNothingIsWritten) {
    // Each link names the other, so following them never arrives at a file. The count of 2 at the
    // end covers just these links and no temporary.
    fs::create_symlink(dir + "/b", dir + "/a");
    fs::create_symlink(dir + "/a", dir + "/b");
    const auto written = writeAtomically(dir + "/a", "x", {.keepLinks = true});
    ASSERT_FALSE(written.ok);
    EXPECT_NE(written.why.find("link"), std::string::npos) << written.why;
    EXPECT_TRUE(fs::is_symlink(dir + "/a"));
    EXPECT_TRUE(fs::is_symlink(dir + "/b"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

// A root process (the post-install tool, a test harness) rewriting a user's file must not
// hand it to root.
TEST_F(FilesTest, ReplacedFileKeepsItsOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = dir + "/owned";
    ASSERT_TRUE(writeAtomically(path, "old").ok);
    // User and group ids differ, so swapped or half-copied ownership shows.
    ASSERT_EQ(chown(path.c_str(), 1000, 1001), 0);
    // Giving others more than the group is an unusual mode, which a default would hardly match by
    // chance.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(writeAtomically(path, "new").ok);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 1001u);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A file may claim far more than it holds (sparse) or hold more than it claimed: neither
// decides what is set aside, and the limit refuses it either way.
TEST_F(FilesTest, AWholeFileReadRefusesWhatHoldsMoreThanTheLimit) {
    const std::string path = dir + "/file";
    struct Case {
        const char* name;
        std::uintmax_t size;
        WholeFile::Outcome outcome;
    };
    const Case cases[] = {
        {"a sparse terabyte", std::uintmax_t(1) << 40, WholeFile::TooLarge},
        {"one byte more", 1025, WholeFile::TooLarge},
        {"at the limit", 1024, WholeFile::Read},
        {"empty", 0, WholeFile::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeAtomically(path, "").ok);
        // Growing the empty file writes no data, so on file systems with sparse files the 2^40
        // byte case takes up almost no space.
        fs::resize_file(path, c.size);
        const auto file = readWhole(path, 1024);
        EXPECT_EQ(file.outcome, c.outcome);
        // A refusal hands back no partial content: 1025 bytes give TooLarge and an empty string,
        // 1024 bytes give Read and all 1024.
        EXPECT_EQ(file.bytes.size(), c.outcome == WholeFile::Read ? c.size : 0);
    }
    EXPECT_EQ(readWhole(dir + "/missing", 1024).outcome, WholeFile::Missing);
    EXPECT_EQ(readWhole(dir, 1024).outcome, WholeFile::Unreadable);

    // A descriptor yields what arrives, never more than asked.
    const std::string pipeBytes(100000, 'p');
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A Linux pipe holds 65536 bytes by default, so writing 100000 blocks until someone reads, and
    // needs a thread of its own. Once 70000 are read, the other 30000 fit into the pipe and the
    // writer can finish. The read end stays open until after the join, because writing to a pipe
    // without a reader raises SIGPIPE.
    std::thread writer([&] {
        EXPECT_EQ(::write(fds[1], pipeBytes.data(), pipeBytes.size()), ssize_t(pipeBytes.size()));
        ::close(fds[1]);
    });
    EXPECT_EQ(readFrom(fds[0], 70000), pipeBytes.substr(0, 70000));
    writer.join();
    ::close(fds[0]);
}

// One owner per descriptor: a moved-from owner must not close what it gave away, and whatever
// an owner lets go of (assigned over, reset) is closed at once, not left open for the process.
TEST(UniqueFdTest, ClosesWhatItHoldsOnceAndOnlyWhileItHoldsIt) {
    // F_GETFD only asks for the descriptor's flags and fails once the number is closed, which
    // makes it a harmless probe.
    const auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd first(fds[0]);
        UniqueFd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), fds[0]);
        // The owner still holds fds[0] here and has to close it during the assignment, since it
        // keeps no record of the number afterwards.
        second = UniqueFd(fds[1]);
        EXPECT_FALSE(isOpen(fds[0])) << "what was assigned over is closed";
        EXPECT_TRUE(isOpen(fds[1]));
        second.reset();
        EXPECT_FALSE(isOpen(fds[1]));
        EXPECT_FALSE(second.close()) << "nothing held, nothing closed";
    }
    ASSERT_EQ(::pipe(fds), 0);
    {
        UniqueFd kept(fds[0]);
        UniqueFd closed(fds[1]);
        EXPECT_TRUE(closed.close());
        EXPECT_FALSE(isOpen(fds[1]));
        // Releasing leaves the owner empty, so the end of this block closes neither descriptor:
        // one is closed already, the other given away.
        EXPECT_EQ(kept.release(), fds[0]);
    }
    EXPECT_TRUE(isOpen(fds[0])) << "a released descriptor is the caller's to close";
    ::close(fds[0]);
}

TEST(Home, TildeExpansionUsesHome) {
    setenv("HOME", "/home/someone", 1);
    // A tilde counts only as the first character, alone or before a slash. The form ~other, which
    // a shell would turn into another user's home, comes back unchanged.
    EXPECT_EQ(expandTilde("~/Skelvane"), "/home/someone/Skelvane");
    EXPECT_EQ(expandTilde("~"), "/home/someone");
    EXPECT_EQ(expandTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(expandTilde("~other/x"), "~other/x");
}
