#include "Files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::files;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/files_test.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileAndKeepsMode) {
    const std::string path = dir + "/prefs";
    ASSERT_FALSE(writeAtomically(path, "first version, long"));
    chmod(path.c_str(), 0600);
    ASSERT_FALSE(writeAtomically(path, "second"));
    EXPECT_EQ(readAll(path), "second");
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "no temporary file left behind";
}

TEST_F(FilesTest, FailedWriteLeavesNothingAndSaysWhy) {
    auto error = writeAtomically(dir + "/missing-folder/file", "x");
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("temporary"), std::string::npos);
    EXPECT_FALSE(readAll(dir + "/missing-folder/file"));
    EXPECT_FALSE(readAll(dir)) << "a folder is not a readable file";
}

TEST(Home, TildeExpansionUsesHome) {
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(expandTilde("~/Skelvane"), "/home/someone/Skelvane");
    EXPECT_EQ(expandTilde("~"), "/home/someone");
    EXPECT_EQ(expandTilde("/abs/~/x"), "/abs/~/x");
    EXPECT_EQ(expandTilde("~other/x"), "~other/x");
}
