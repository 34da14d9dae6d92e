#include "Plinthwise/JavaRuntime.h"
#include "Plinthwise/Marker.h"
#include "Plinthwise/PrivateTempFile.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace plinthwise;

TEST(JavaRuntime, SixtyFourBitTestOnRealVersionTexts) {
    // The last row shows why a plain search for "64-Bit" is not enough: the words stand in an
    // echoed options line while the VM line lacks them. The OpenJ9 row has them deep inside its VM
    // line and still counts, and "Server VM" alone does not.
    struct Case {
        const char* text;
        bool is64;
    } cases[] = {
        {"openjdk version \"17.0.15\" 2025-04-15\n"
         "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\n"
         "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)\n",
         true},
        {"java version \"1.8.0_51\"\n"
         "Java(TM) SE Runtime Environment (build 1.8.0_51-b16)\n"
         "Java HotSpot(TM) 64-Bit Server VM (build 25.51-b03, mixed mode)\n",
         true},
        {"java version \"1.6.0_65\"\n"
         "Java(TM) SE Runtime Environment (build 1.6.0_65-b14-466.1-11M4716)\n"
         "Java HotSpot(TM) 64-Bit Server VM (build 20.65-b04-466.1, mixed mode)\n",
         true},
        {"openjdk version \"17.0.8.1\" 2023-08-24 LTS\n"
         "OpenJDK Runtime Environment Zulu17.44+53-CA (build 17.0.8.1+1-LTS)\n"
         "OpenJDK 64-Bit Server VM Zulu17.44+53-CA (build 17.0.8.1+1-LTS, mixed mode, sharing)\n",
         true},
        {"Picked up _JAVA_OPTIONS: -Xmx512m\n"
         "openjdk version \"11.0.21\" 2023-10-17\n"
         "OpenJDK Runtime Environment (build 11.0.21+9)\n"
         "Eclipse OpenJ9 VM (build openj9-0.41.0, JRE 11 Mac OS X amd64-64-Bit Compressed "
         "References 20231017_583 (JIT enabled, AOT enabled)\n",
         true},
        {"java version \"1.8.0_51\"\n"
         "Java(TM) SE Runtime Environment (build 1.8.0_51-b16)\n"
         "Java HotSpot(TM) Client VM (build 25.51-b03, mixed mode, sharing)\n",
         false},
        {"java version \"1.6.0_26\"\n"
         "Java(TM) SE Runtime Environment (build 1.6.0_26-b03)\n"
         "Java HotSpot(TM) Server VM (build 20.1-b02, mixed mode)\n",
         false},
        {"openjdk version \"1.8.0_382\"\n"
         "OpenJDK Runtime Environment (build 1.8.0_382-8u382-ga-2~deb10u1-b05)\n"
         "OpenJDK Server VM (build 25.382-b05, mixed mode)\n",
         false},
        {"", false},
        {"sh: 1: java: not found\n", false},
        {"No Java runtime present, requesting install.\n", false},
        {"Picked up JAVA_TOOL_OPTIONS: -Dname=64-Bit\n"
         "OpenJDK Client VM (build 25.382-b05, mixed mode)\n",
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is64BitRuntime(std::string(c.text)), c.is64) << c.text;
    // Text that failed to decode counts as not 64-bit.
    EXPECT_FALSE(is64BitRuntime(std::nullopt));
}

TEST(JavaRuntime, DecodingRejectsBytesThatAreNotUtf8) {
    EXPECT_EQ(decodeUtf8(""), "");
    EXPECT_EQ(decodeUtf8("Java HotSpot(TM) \xc3\xa9\xe2\x82\xac"),
              "Java HotSpot(TM) \xc3\xa9\xe2\x82\xac");
    // In turn: a byte that cannot occur in UTF-8, a two-byte lead with nothing after it, a
    // three-byte sequence cut short, and an overlong form of "/". The first also holds "64-Bit"
    // and "VM", so one bad byte rejects the whole text.
    for (const char* bad : {"64-Bit \xff VM (build 1)", "\xc3", "\xe2\x82", "\xc0\xaf"})
        EXPECT_EQ(decodeUtf8(bad), std::nullopt) << bad;
}

class PostInstallFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/plinthwise_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // The environment outlives the test, so a TMPDIR left set would point later tests at a
        // deleted folder.
        unsetenv("TMPDIR");
    }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(PostInstallFiles, LoginItemFileIsPrivateNewAndExact) {
    const auto tmp = dir_ / "tmp dir's";
    fs::create_directory(tmp);
    // The folder name holds a space and an apostrophe, and the value ends in a slash, as macOS
    // sets it; the file must still land directly in that folder.
    setenv("TMPDIR", (tmp.string() + "/").c_str(), 1);
    const std::string text = "line 1\n \t line 2";
    const auto a = writePrivateTempFile(text);
    // The same text a second time must give a second file, not reuse the first.
    const auto b = writePrivateTempFile(text);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fs::path(*a).parent_path(), tmp);
    EXPECT_EQ(slurp(*a), text);
    EXPECT_EQ(fs::status(*a).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A missing TMPDIR folder gives nullopt; there is no fallback to another folder.
    setenv("TMPDIR", (dir_ / "missing").c_str(), 1);
    EXPECT_EQ(writePrivateTempFile(text), std::nullopt);
}

TEST_F(PostInstallFiles, MarkerIsEmptyAndNeverFollowsALink) {
    const auto marker = dir_ / "osxinstall.pid";
    const auto victim = dir_ / "victim";

    // Missing, an old file with content, a link to another file, a dangling link.
    ASSERT_TRUE(createEmptyMarker(dir_, "osxinstall.pid"));
    EXPECT_TRUE(fs::is_regular_file(marker));
    EXPECT_EQ(fs::file_size(marker), 0u);

    std::ofstream(marker) << "old content";
    ASSERT_TRUE(createEmptyMarker(dir_, "osxinstall.pid"));
    EXPECT_EQ(fs::file_size(marker), 0u);

    std::ofstream(victim) << "keep me";
    // The dangling target matters because opening a link for writing can create the file it names;
    // the check after the loop shows that this did not happen.
    for (const auto& target : {victim, dir_ / "dangling"}) {
        fs::remove(marker);
        fs::create_symlink(target, marker);
        ASSERT_TRUE(createEmptyMarker(dir_, "osxinstall.pid")) << target;
        // Needed beside the size check, because file_size follows links and would report on the
        // target.
        EXPECT_FALSE(fs::is_symlink(marker));
        EXPECT_EQ(fs::file_size(marker), 0u);
    }
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_FALSE(fs::exists(dir_ / "dangling"));

    // A folder in the way, a missing folder: nothing made, no harm.
    fs::remove(marker);
    fs::create_directory(marker);
    EXPECT_FALSE(createEmptyMarker(dir_, "osxinstall.pid"));
    EXPECT_TRUE(fs::is_directory(marker));
    EXPECT_FALSE(createEmptyMarker(dir_ / "missing", "osxinstall.pid"));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A runtime that says its version, closes its output and stays on (as a wedged launcher
// can): the check takes what was said and returns while the runtime still runs.
TEST_F(PostInstallFiles, JavaCheckDoesNotWaitForARuntimeThatClosedItsOutput) {
    const auto java = dir_ / "java";
    // exec keeps the process ID, so the number in java.pid is that of the sleep. It is written
    // before the streams close, so it can be read once the check has seen the end of output.
    std::ofstream(java) << "#!/bin/sh\n"
                           "echo 'OpenJDK 64-Bit Server VM (build 17.0.15+6, mixed mode)' >&2\n"
                           "echo $$ > '"
                        << (dir_ / "java.pid").string()
                        << "'\n"
                           "exec >&- 2>&-\n"
                           "exec sleep 60\n";
    fs::permissions(java, fs::perms::owner_all);
    // Copied into a string before setenv, which may invalidate the pointer from getenv.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (dir_.string() + ":" + path).c_str(), 1);
    const auto text = javaVersionText(std::chrono::milliseconds(1500));
    setenv("PATH", path.c_str(), 1);

    const pid_t runtime = std::stoi(slurp(dir_ / "java.pid"));
    const std::string state = slurp("/proc/" + std::to_string(runtime) + "/stat");
    // The state letter comes two characters after the last ")", as in "123 (sleep) S"; searching
    // from the end copes with a ")" in the name. Z is a process that has ended but was not reaped,
    // and an empty text means it is gone.
    const bool stillRunning = !state.empty() && state[state.rfind(')') + 2] != 'Z';
    // Killed before the expectations so that the sleep does not linger for its 60 seconds.
    kill(runtime, SIGKILL);
    EXPECT_TRUE(stillRunning) << "the check waited for the runtime to end";
    EXPECT_TRUE(is64BitRuntime(text)) << text.value_or("(not UTF-8)");
}
