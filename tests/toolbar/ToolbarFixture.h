#pragma once
// A home folder of its own for each test, a stand-in killall found through PATH that records
// its arguments, and standard error (where the log lines go) captured to a file.

#include "tests/toolbar/PrefsXml.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

class ToolbarFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/toolbar_test.XXXXXX";
        dir = mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/home/Library/Preferences");
        std::filesystem::create_directories(dir + "/bin");
        prefsPath = dir + "/home/Library/Preferences/com.apple.finder.plist";
        originalPath = dir + "/original.plist";
        std::ofstream(dir + "/bin/killall")
            << "#!/bin/sh\necho \"$@\" >> " << dir << "/killall.log\n";
        std::filesystem::permissions(dir + "/bin/killall", std::filesystem::perms::owner_all);
        savedHome = getenv("HOME") ? getenv("HOME") : "";
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("HOME", (dir + "/home").c_str(), 1);
        setenv("PATH", (dir + "/bin:" + savedPath).c_str(), 1);
        std::fflush(stderr);
        savedStderr = dup(2);
        int fd = open((dir + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
        dup2(fd, 2);
        close(fd);
    }

    void TearDown() override {
        std::fflush(stderr);
        dup2(savedStderr, 2);
        close(savedStderr);
        setenv("HOME", savedHome.c_str(), 1);
        setenv("PATH", savedPath.c_str(), 1);
        std::filesystem::remove_all(dir);
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The preferences file before the edit; also kept aside as the original.
    void writePrefs(const std::string& bytes) {
        std::ofstream(prefsPath, std::ios::binary) << bytes;
        std::ofstream(originalPath, std::ios::binary) << bytes;
    }
    std::string prefsNow() const { return read(prefsPath); }
    std::string logged() {
        std::fflush(stderr);
        return read(dir + "/stderr.log");
    }
    void clearLog() {
        std::fflush(stderr);
        EXPECT_EQ(ftruncate(2, 0), 0);
    }
    std::string killallCalls() const { return read(dir + "/killall.log"); }

    // The file was written back as the original changed by statements (see plist_check.py).
    void expectWritten(const std::string& statements, bool originalReadable = true) {
        EXPECT_EQ(prefs::check(prefsPath, originalReadable ? originalPath : "-", statements),
                  "ok\n");
        EXPECT_EQ(killallCalls(), "-HUP Finder\n");
        std::filesystem::remove(dir + "/killall.log");
    }
    // Takes the file as it is now as the original for the next edit.
    void keepAsOriginal() {
        std::filesystem::copy_file(prefsPath, originalPath,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The file is byte for byte as it was and the file manager was left alone.
    void expectUntouched() {
        EXPECT_EQ(prefsNow(), read(originalPath));
        EXPECT_EQ(killallCalls(), "");
    }

    std::string dir, prefsPath, originalPath;

  private:
    std::string savedHome, savedPath;
    int savedStderr = -1;
};
