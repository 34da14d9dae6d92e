/*
 * Runs short AppleScript texts through run() and checks what reached the shell, the elevator or
 * the autostart folder. The accepted forms are shell commands, with or without administrator
 * privileges, and a System Events block that makes a login item; the other texts tried here must
 * throw Error before a command runs. Effects are observed through files in a temporary folder.
 * Environment variables belong to the whole process, so the fixture's tests have to undo their
 * changes, while the test that edits accounts runs in the sandbox.
 */
#include "platform/script/LoginItems.h"
#include "platform/script/Script.h"
#include "tests/support/SandboxTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::script::Error;
using platform::script::Options;
using platform::script::run;

namespace {

// A file that is missing gives an empty string, so a comparison with expected text fails without
// an exception.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ScriptTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/script_test.XXXXXX";
        // mkdtemp fills in the name in place, so tmpl holds the real path afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // Left set, it would send the login items of a later test into a folder that is gone.
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Stands in for the password request: records its arguments, then grants or refuses.
std::string writeElevator(const fs::path& dir, bool grant) {
    // printf repeats its format for each argument, so every argument is recorded with a '|' behind
    // it. Streaming a path adds double quotes, which the shell script needs around the file name.
    // When granting, exec runs the arguments as the command.
    const auto path = dir / "elevator";
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" > " << (dir / "elevator.args") << "\n"
                        << (grant ? "exec \"$@\"\n" : "echo 'Not authorized' >&2; exit 127\n");
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
}

} // namespace

TEST_F(ScriptTest, ShellTextKeepsEscapesLineEndsAndIndents) {
    // The decoded text reaches /bin/sh -c as it is: quotes, backslashes, several lines.
    const std::string script = "do shell script \"printf '%s|' \\\"a b\\\" 'c\\\\d' > " +
                               at("out") + "\n \t\t echo second >> " + at("out") + "\n\t \" \n";
    // Both commands send their output to the file, so the result is empty.
    EXPECT_EQ(run(script), "");
    EXPECT_EQ(slurp(at("out")), "a b|c\\d|second\n");
}

TEST_F(ScriptTest, ResultIsStandardOutputWithoutTheFinalLineFeed) {
    // The output of the first command is dropped, as the last one gives the result. printf writes
    // a, b and an empty line, and of the two line feeds at the end one is removed.
    EXPECT_EQ(run("do shell script \"echo one\"\ndo shell script \"printf 'a\\\\nb\\\\n\\\\n'\""),
              "a\nb\n");
}

TEST_F(ScriptTest, FailedCommandStopsTheScriptWithItsErrorText) {
    const std::string script = "do shell script \"echo broken >&2; exit 3\"\n"
                               "do shell script \"touch " +
                               at("after") + "\"";
    // Caught by hand because the text matters: it is the command's error output without its line
    // feed.
    try {
        run(script);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "broken");
    }
    EXPECT_FALSE(fs::exists(at("after")));
    // A command that fails without printing anything still raises an error.
    EXPECT_THROW(run("do shell script \"exit 4\""), Error);
}

TEST_F(ScriptTest, BackgroundProgramDoesNotKeepTheRunWaiting) {
    // The background reader keeps the shell's standard output open until the test writes to
    // its fifo; collecting the output through a pipe would wait for that forever.
    ASSERT_EQ(mkfifo(at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(run("do shell script \"(read x < " + at("fifo") + " &) ; echo started\""), "started");
    // The write comes after run() has returned and lets the background reader finish; opening the
    // fifo waits until that reader has it open.
    std::ofstream(at("fifo")) << "done\n";
}

TEST_F(ScriptTest, AnythingElseIsRefusedBeforeAnythingRuns) {
    // A valid command stands in front of every bad text. Its file must not appear, which shows
    // that the whole script is checked before its first command starts.
    const std::string first = "do shell script \"touch " + at("ran") + "\"\n";
    // Most entries differ from an accepted script in one point, such as another application, a
    // missing end tell, no path, a property that is unknown or given twice, or a number where
    // hidden needs true or false.
    const char* rejected[] = {
        "display dialog \"hi\"",
        "do shell script \"x\" with administrator",
        "do shell script \"x\" as root",
        "do shell script \"tab\\t\"",
        "do shell script \"open",
        "do shell script 'single'",
        "do shell script \"a\" do shell script \"b\"",
        "tell application \"Finder\"\nmake new login item at end with properties{path:\"/a\"}\nend "
        "tell",
        "tell application \"System Events\"\ndelete login item \"x\"\nend tell",
        "tell application \"System Events\"\nmake new login item at end with "
        "properties{path:\"/a\"}",
        "tell application \"System Events\"\nmake new login item at end with "
        "properties{hidden:true}\nend tell",
        "tell application \"System Events\"\nmake new login item at end with "
        "properties{path:\"/a\",name:\"x\"}\nend tell",
        "tell application \"System Events\"\nmake new login item at end with "
        "properties{path:\"/a\",path:\"/b\"}\nend tell",
        "tell application \"System Events\"\nmake new login item at end with "
        "properties{path:\"/a\",hidden:1}\nend tell",
        "tell application \"System Events\"\ndo shell script \"x\"\nend tell",
        "-- comment",
    };
    for (const char* bad : rejected) {
        EXPECT_THROW(run(first + bad), Error) << bad;
        EXPECT_FALSE(fs::exists(at("ran"))) << bad;
    }
}

TEST_F(ScriptTest, AdministratorCommandsAskUnlessAlreadyPrivileged) {
    const std::string script =
        "do shell script \"touch " + at("done") + "\" with administrator privileges";

    Options root;
    root.privileged = true;
    // Points to nothing, so the run can succeed only if a privileged caller does not use the
    // elevator.
    root.elevator = at("no-such-elevator");
    run(script, root);
    EXPECT_TRUE(fs::exists(at("done")));
    // Removed after each success, so that the next check cannot be met by the file of the run
    // before.
    fs::remove(at("done"));

    Options user;
    user.privileged = false;
    user.elevator = writeElevator(dir_, true);
    run(script, user);
    EXPECT_TRUE(fs::exists(at("done")));
    // The elevator gets the shell, -c and the command as three separate arguments, with the
    // command in one piece.
    EXPECT_EQ(slurp(at("elevator.args")), "/bin/sh|-c|touch " + at("done") + "|");
    fs::remove(at("done"));

    // This elevator prints a refusal and exits with 127 without running its arguments.
    user.elevator = writeElevator(dir_, false);
    EXPECT_THROW(run(script, user), Error);
    EXPECT_FALSE(fs::exists(at("done")));

    // Without the suffix nobody is asked.
    run("do shell script \"touch " + at("plain") + "\"", user);
    // The refusing elevator is still set, so the file could not exist if it had been asked.
    EXPECT_TRUE(fs::exists(at("plain")));

    // An elevator that cannot be started counts as an error; the command is not run without it.
    user.elevator = at("no-such-elevator");
    EXPECT_THROW(run(script, user), Error);
}

TEST_F(ScriptTest, LoginItemBecomesAnAutostartEntry) {
    // The folder does not exist yet; adding the item has to create it.
    setenv("XDG_CONFIG_HOME", at("config").c_str(), 1);
    run("tell application \"System Events\"\n"
        " \t make new login item at end with properties{path:\"/Apps/My Tool.app\",hidden:false}\n"
        " \t end tell");
    // The entry is named after the last part of the path without .app, and Exec points to the
    // program of that name inside the bundle.
    const auto entry = fs::path(at("config")) / "autostart" / "My Tool.desktop";
    EXPECT_EQ(slurp(entry), "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=My Tool\n"
                            "Exec=\"/Apps/My Tool.app/Contents/MacOS/My Tool\"\n"
                            "X-GNOME-Autostart-enabled=true\n"
                            "X-LoginItem-Hidden=false\n");
    // Folders made on the way are open to their owner alone.
    EXPECT_EQ(fs::status(at("config")).permissions(), fs::perms::owner_all);

    // Again, with the properties the other way round: the same entry, rewritten.
    run("tell application \"System Events\"\n"
        "make new login item at end with properties {hidden:true, path:\"/Apps/My Tool.app/\"}\n"
        "end");
    EXPECT_NE(slurp(entry).find("X-LoginItem-Hidden=true\n"), std::string::npos);
    // Counting the files shows that the trailing slash in the second path did not lead to a second
    // entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), {}), 1);
}

TEST_F(ScriptTest, LoginItemFallsBackToHomeWhenConfigHomeIsUnsetOrRelative) {
    const char* oldHome = std::getenv("HOME");
    // Copied into a string, since the setenv below may invalidate the pointer from getenv.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", dir_.c_str(), 1);
    // A relative value is treated like none at all, so both rounds must end up in .config under
    // HOME.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config"}) {
        if (xdg)
            setenv("XDG_CONFIG_HOME", xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        platform::script::addLoginItem("/opt/tool", false);
        EXPECT_TRUE(fs::exists(at(".config/autostart/tool.desktop"))) << (xdg ? xdg : "unset");
        // Otherwise the second round would find the entry of the first.
        fs::remove_all(at(".config"));
    }
    setenv("HOME", savedHome.c_str(), 1);
}

TEST(LoginItemAsAskingUser, WrittenAsThatUserInTheirHome) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        std::ofstream("/etc/passwd", std::ios::app) << "asker:x:4242:4242::/Users/asker:/bin/sh\n";
        std::ofstream("/etc/group", std::ios::app) << "asker:x:4242:\n";
        fs::create_directories("/Users/asker");
        ASSERT_EQ(chown("/Users/asker", 4242, 4242), 0);
        // pkexec sets this variable to the id of the user who asked. HOME and XDG_CONFIG_HOME name
        // root's folders on purpose: the entry must go by the id and its home in /etc/passwd.
        setenv("PKEXEC_UID", "4242", 1);
        setenv("HOME", "/root", 1);
        setenv("XDG_CONFIG_HOME", "/root/config", 1);
        const std::string script = "tell application \"System Events\"\nmake new login item at "
                                   "end with properties{path:\"/opt/Tool.app\",hidden:false}\nend";

        EXPECT_NO_THROW(run(script));
        const fs::path entry = "/Users/asker/.config/autostart/Tool.desktop";
        struct stat st {};
        ASSERT_EQ(stat(entry.c_str(), &st), 0);
        // The process runs as root, so the right place is not enough: the file must also belong to
        // the user, who could not change it otherwise.
        EXPECT_EQ(st.st_uid, 4242u);
        EXPECT_FALSE(fs::exists("/root/config"));
        EXPECT_FALSE(fs::exists("/root/.config/autostart/Tool.desktop"));

        // A link in the user's home cannot lead the write into a folder only root may write.
        fs::remove_all("/Users/asker/.config");
        fs::create_directories("/etc/victim");
        fs::create_symlink("/etc/victim", "/Users/asker/.config");
        EXPECT_THROW(run(script), Error);
        EXPECT_TRUE(fs::is_empty("/etc/victim"));
    });
}

TEST(LoginItemEntry, ExecIsQuotedAndEscapedAsTheFormatAsks) {
    using platform::script::autostartEntry;
    // Cuts the line from "Exec=" up to its line feed, so the cases need not repeat the rest of the
    // entry.
    auto execLine = [](const std::string& entry) {
        auto start = entry.find("Exec=");
        return entry.substr(start, entry.find('\n', start) - start);
    };
    // Two escapings add up. Quoting the argument puts a backslash before a quote, dollar, backtick
    // or backslash, and the string value then doubles each backslash: a quote becomes \\" and a
    // single backslash becomes four. A percent sign is doubled because it starts a field code.
    struct Case {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/opt/plain", R"(Exec="/opt/plain")"},
        {"/opt/a \"q\" $HOME `x`", R"(Exec="/opt/a \\"q\\" \\$HOME \\`x\\`")"},
        {"/opt/back\\slash 100%", R"(Exec="/opt/back\\\\slash 100%%")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(execLine(autostartEntry(c.path, false)), c.exec) << c.path;
    // Refused are a relative path, an empty one, one whose line feed would start a new line in the
    // entry, and the root folder, which has no name to call the entry by.
    for (const char* bad : {"relative.app", "", "/opt/new\nline", "/"})
        EXPECT_THROW(autostartEntry(bad, false), Error) << bad;
}

TEST(ScriptQuoting, QuotedStringReadsBackAsTheSameText) {
    const std::string text = R"(say "hi" \ back\"slash)";
    EXPECT_EQ(platform::script::quoteString(text), R"("say \"hi\" \\ back\\\"slash")");
    // Goes the whole way round: quoteString escapes, the script parser undoes it, and printf
    // prints the text from within single quotes, so text must not hold one itself.
    EXPECT_EQ(run("do shell script " + platform::script::quoteString("printf '%s' '" + text + "'")),
              text);
}
