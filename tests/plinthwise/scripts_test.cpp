/*
 * Pins the text of the scripts handed to osascript and shows that the project's own script runner
 * can read them. The exact comparisons cover the whitespace too, so any edit to a script has to be
 * repeated here. The other tests pass the same texts through platform::script::parse and look at
 * the statements that come out. The last one follows a temporary path through both layers of
 * quoting and has a shell print it back.
 */
#include "Plinthwise/Scripts.h"
#include "Plinthwise/ShellQuote.h"
#include "platform/script/Script.h"
#include "platform/script/Statements.h"

#include <gtest/gtest.h>

using namespace plinthwise;

namespace {

// Spelled out here, not taken from the code under test, so a changed path there makes the exact
// comparisons fail.
const std::string lib = "/Applications/SkelvanePlus.app/Contents/Resources/Java/lib/";
const std::string res = "/Applications/SkelvanePlus.app/Contents/Resources/";

} // namespace

TEST(PostInstallScripts, JarAndLoginItemTextsAreExact) {
    // The newline inside the string separates two shell commands. The indentation after it differs
    // between the two jar scripts, so the texts cannot share one pattern.
    EXPECT_EQ(jarScript32(), "do shell script \"/bin/mv -f " + lib + "swt_32.jar " + lib +
                                 "swt.jar\n \t\t/bin/rm -f " + lib + "swt_64.jar\"");
    EXPECT_EQ(jarScript64(), "do shell script \"/bin/mv -f " + lib + "swt_64.jar " + lib +
                                 "swt.jar\n \t\t\t/bin/rm -f " + lib + "swt_32.jar\"");
    EXPECT_EQ(loginItemScript(), "tell application \"System Events\"\n"
                                 " \t make new login item at end with properties{path:\"" +
                                     res + "CorrimontMenulet.app\",hidden:false}\n \t end tell");
}

TEST(PostInstallScripts, AdministratorTextIsExact) {
    const std::string t = "\n \t\t\t\t\t\t\t ";
    const std::string s30 = "\n                              ";
    // The order carries meaning: remove comes before load so that an old job is replaced, and the
    // login-item file is deleted after osascript has read it.
    EXPECT_EQ(administratorScript("/tmp/loginitem.AbC123"),
              "do shell script \"/bin/chmod -R 777 " + res + "settings" + s30 +
                  "/bin/mkdir /Library/Services" + s30 + "/bin/cp -fr " + res +
                  "AddtoSkelvanePlus.workflow/ /Library/Services/AddtoSkelvanePlus.workflow/" + t +
                  "/bin/cp " + res +
                  "WexmoorEngine.plist /Library/LaunchDaemons/WexmoorEngine.plist" + t +
                  "/bin/launchctl remove WexmoorEngine" + t + "sleep 1" + t +
                  "/bin/launchctl load /Library/LaunchDaemons/WexmoorEngine.plist" + t + "sleep 7" +
                  t + "open -a " + res + "CorrimontMenulet.app" + t +
                  "/usr/bin/osascript '/tmp/loginitem.AbC123'" + t + "rm '/tmp/loginitem.AbC123'" +
                  t + "\" with administrator privileges");
}

TEST(PostInstallScripts, EveryScriptIsUnderstoodByTheRunner) {
    using platform::script::LoginItemStatement;
    using platform::script::ShellStatement;
    for (const auto& text : {jarScript32(), jarScript64()}) {
        auto statements = platform::script::parse(text);
        // One statement is expected although the string spans several lines, since newlines inside
        // a literal do not end it. ASSERT stops the test before an empty result is indexed.
        ASSERT_EQ(statements.size(), 1u);
        EXPECT_FALSE(std::get<ShellStatement>(statements[0]).administrator);
    }
    auto login = platform::script::parse(loginItemScript());
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(std::get<LoginItemStatement>(login[0]).path, res + "CorrimontMenulet.app");
    EXPECT_FALSE(std::get<LoginItemStatement>(login[0]).hidden);
    auto admin = platform::script::parse(administratorScript("/tmp/x"));
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_TRUE(std::get<ShellStatement>(admin[0]).administrator);
}

// A temporary folder may hold anything; the path must reach osascript and rm as one word,
// through the script's string literal and then the shell.
TEST(PostInstallScripts, TempPathSurvivesBothQuotingLayers) {
    const char* paths[] = {
        "/tmp/loginitem.AbC123",  "/tmp/my dir/loginitem.x", "/tmp/it's/loginitem.x",
        "/tmp/\"q\"/loginitem.x", "/tmp/back\\slash/l.x",    "/tmp/$(touch pwned)/l.x",
        "/tmp/`id`;rm -rf x/l.x", "/tmp/star*?[a]/l.x",      "/tmp/new\nline/l.x",
    };
    for (const std::string path : paths) {
        const auto statements = platform::script::parse(administratorScript(path));
        const auto& shell = std::get<platform::script::ShellStatement>(statements.at(0)).text;
        const auto line10 = shell.find("/usr/bin/osascript ");
        ASSERT_NE(line10, std::string::npos) << path;
        // 19 is the length of "/usr/bin/osascript " with its space. The word ends at newline,
        // space, tab and not at the first newline, because one of the paths contains a newline
        // itself.
        const auto word = shell.substr(line10 + 19, shell.find("\n \t", line10) - line10 - 19);
        EXPECT_EQ(word, shellQuote(path));
        EXPECT_NE(shell.find("\n \t\t\t\t\t\t\t rm " + word + "\n"), std::string::npos) << path;
        // The shell reads the word back as the path.
        EXPECT_EQ(platform::script::run("do shell script " +
                                        platform::script::quoteString("printf '%s.' " + word)),
                  path + ".");
    }
}
