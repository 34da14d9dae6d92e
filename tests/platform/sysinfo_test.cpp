/*
 * Runs operatingSystemVersion on files made for the purpose, then on the machine's own. The
 * fixture makes a fresh directory per test, and sources() turns two strings into files there and
 * hands back their paths. A table of such pairs fixes the order of preference: SystemVersion, then
 * os-release, then plain "Linux". The last test calls the function without arguments and compares
 * it with explicit os-release paths.
 */
#include "platform/sysinfo/SystemVersion.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::sysinfo::operatingSystemVersion;
using platform::sysinfo::Sources;

class SysinfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array, not a pointer
        // to a literal.
        char tmpl[] = "/tmp/sysinfo_test.XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    }
    // An empty string stands for a missing file, given as a path that is not created. The first
    // os-release path is missing too, so a row with os-release text also shows that the second
    // candidate gets tried.
    Sources sources(const std::string& systemVersion, const std::string& osRelease) {
        return Sources{systemVersion.empty() ? dir + "/none"
                                             : file("SystemVersion.plist", systemVersion),
                       {dir + "/no-os-release",
                        osRelease.empty() ? dir + "/none" : file("os-release", osRelease)}};
    }

    std::string dir;
};

TEST_F(SysinfoTest, TextFromSystemVersionOrElseOsRelease) {
    // Left without its closing tags so that a row can add the build key or end the dictionary at
    // once.
    const std::string xml = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                            "<key>ProductName</key><string>Mac OS X</string>"
                            "<key>ProductVersion</key><string>10.5.8</string>";
    const std::string osRelease = "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                  "(book\\\"worm\\\")\"\nVERSION_ID=\"12\"\n";
    struct Case {
        std::string systemVersion, osRelease, expected;
    };
    const Case cases[] = {
        {xml + "<key>ProductBuildVersion</key><string>9L31a</string></dict></plist>", osRelease,
         "Version 10.5.8 (Build 9L31a)"},
        {"{ ProductVersion = 10.6.8; ProductBuildVersion = 10K549; }", "",
         "Version 10.6.8 (Build 10K549)"},
        {xml + "</dict></plist>", "", "Version 10.5.8"},
        // Unusable files fall through to the other source.
        {"{ ProductBuildVersion = 9L31a; }", osRelease, "Debian GNU/Linux 12 (book\"worm\")"},
        {"not a plist {", "PRETTY_NAME='Plain Linux'", "Plain Linux"},
        {"", "PRETTY_NAME=Bare", "Bare"},
        {"", "NAME=Other\n", "Linux"},
        {"", "", "Linux"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.systemVersion + " / " + c.osRelease);
        EXPECT_EQ(operatingSystemVersion(sources(c.systemVersion, c.osRelease)), c.expected);
    }
}

// Kernel releases such as 6.10.5 or 5.10.52 hold "10.5", which would pick the legacy
// toolbar layout: the text must not carry the kernel release.
TEST_F(SysinfoTest, DefaultLeavesTheKernelReleaseOut) {
    if (fs::exists("/System/Library/CoreServices/SystemVersion.plist"))
        GTEST_SKIP() << "this machine has a SystemVersion.plist";
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string text = operatingSystemVersion();
    EXPECT_EQ(text.find(names.release), std::string::npos) << text;
    EXPECT_EQ(text, operatingSystemVersion(
                        Sources{dir + "/none", {"/etc/os-release", "/usr/lib/os-release"}}));
}
