// What both layouts share: loading and storing the preferences, refusing values of a type
// they do not expect, the folder's URL text, the choice of layout and the record keys.
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "CorrimontMenulet/toolbar/FolderUrl.h"
#include "CorrimontMenulet/toolbar/LayoutChoice.h"
#include "CorrimontMenulet/toolbar/RecordKeys.h"
#include "tests/toolbar/ToolbarFixture.h"

#include <csignal>
#include <sys/resource.h>

using namespace prefs;
namespace toolbar = menulet::toolbar;
using menulet::toolbar::AddRemFromFinderTbar;

namespace {

using Operation = bool (*)(const std::string&);
struct Named {
    const char* name;
    Operation run;
};
// The four operations share one signature, so a case can be run through each of them. The name is
// not only for the trace: a test below searches it for "OldOS" to tell the layouts apart.
const Named operations[] = {
    {"addItemOldOS", AddRemFromFinderTbar::addItemOldOS},
    {"removeItemOldOS", AddRemFromFinderTbar::removeItemOldOS},
    {"addItemNewOS", AddRemFromFinderTbar::addItemNewOS},
    {"removeItemNewOS", AddRemFromFinderTbar::removeItemNewOS},
};

const std::string conf = "NSToolbar Configuration Browser";

} // namespace

using ToolbarShared = ToolbarFixture;

TEST_F(ToolbarShared, UnreadablePreferencesAreLeftAlone) {
    struct Case {
        const char* name;
        std::string bytes; // empty: no file at all
        std::string log;
    };
    // The last case is a well-formed property list and fails only because its root is not a
    // dictionary; the ones with damaged bytes fail earlier, in parsing.
    const Case cases[] = {
        {"missing", "", "missing com.apple.finder.plist\n"},
        {"not a property list", "<?xml version=\"1.0\"?><plist><dict><key>x</key>",
         "XML property list is not well-formed or not a property list\n"},
        {"damaged binary", "bplist00\x01\x02\x03",
         "binary property list is damaged or truncated\n"},
        {"bad OpenStep", "{ a = b }",
         "OpenStep property list, line 1: expected ';' after the value of \"a\"\n"},
        {"root is an array", plist(array({str("x")})),
         "com.apple.finder.plist does not hold a dictionary; left unchanged\n"},
    };
    for (const auto& c : cases) {
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(c.name) + " / " + op.name);
            // The missing case writes nothing itself, so a file from an earlier round would be
            // read in its place.
            std::filesystem::remove(prefsPath);
            if (!c.bytes.empty())
                writePrefs(c.bytes);
            EXPECT_FALSE(op.run("/Users/Shared/Skelvane"));
            EXPECT_EQ(logged(), c.log);
            clearLog();
            // expectUntouched would not do here: an absent file reads as empty, and so would an
            // empty one made by mistake.
            if (c.bytes.empty())
                EXPECT_FALSE(std::filesystem::exists(prefsPath));
            else
                expectUntouched();
        }
    }
}

TEST_F(ToolbarShared, ValuesOfAnUnexpectedTypeAreNeverReplaced) {
    struct Case {
        std::string prefs;
        std::string logPart;
    };
    // Puts a string under "FXToolbarItems" whatever the entries are. That is the wrong type the
    // first case needs, and in the later cases it shows that the current layout's operations do
    // not stumble over the other layout's key.
    const auto config = [](const std::string& entries) {
        return finderPrefs({{"NSToolbar Configuration Browser", "<dict>" + entries + "</dict>"},
                            {"FXToolbarItems", str("a text, not records")}});
    };
    // An empty string under the configuration key is still a value of the wrong type and is
    // refused, whereas an empty dictionary there counts as missing.
    const Case cases[] = {
        {config(""), "\"FXToolbarItems\" in com.apple.finder.plist is not an array"},
        {finderPrefs({{conf, str("")}, {"FXToolbarItems", "<dict/>"}}),
         "\"NSToolbar Configuration Browser\" in com.apple.finder.plist is not a dictionary"},
        {config("<key>TB Item Identifiers</key><dict><key>0</key><string>a</string></dict>"
                "<key>TB Item Plists</key><dict><key>0</key><dict/></dict>"),
         "\"TB Item Identifiers\" in com.apple.finder.plist is not an array"},
        {config("<key>TB Item Identifiers</key><array><string>a</string></array>"
                "<key>TB Item Plists</key><array/>"),
         "\"TB Item Plists\" in com.apple.finder.plist is not a dictionary"},
    };
    for (const auto& c : cases) {
        for (const auto& op : operations) {
            const std::string log = c.logPart + "; left unchanged\n";
            // True when both sides agree: a message about FXToolbarItems belongs to the OldOS
            // operations, and one without it to the NewOS ones. So the first case runs with two
            // operations and each of the others with the remaining two.
            const bool concerned = (log.find("FXToolbarItems") != std::string::npos) ==
                                   (std::string(op.name).find("OldOS") != std::string::npos);
            if (!concerned)
                continue;
            SCOPED_TRACE(c.logPart + " / " + op.name);
            writePrefs(c.prefs);
            EXPECT_FALSE(op.run("/Users/Shared/Skelvane"));
            EXPECT_EQ(logged(), log);
            expectUntouched();
            clearLog();
        }
    }
}

TEST_F(ToolbarShared, NothingIsWrittenWhenStoringFails) {
    // A path that is not UTF-8 cannot go into a property list: the writer refuses it.
    writePrefs(finderPrefs({}));
    // A lone \xE9 starts a UTF-8 sequence that never continues, so the text is invalid. The folder
    // gets as far as the edited preferences in memory, and only the writing fails.
    EXPECT_FALSE(AddRemFromFinderTbar::addItemNewOS("/Users/caf\xE9"));
    // The add first logs the missing configuration and identifiers, so only the text from the last
    // "cannot" on is compared.
    EXPECT_EQ(logged().substr(logged().rfind("cannot")),
              "cannot write the property list: a string is not valid UTF-8\n");
    expectUntouched();
    clearLog();

    // The disk refuses the bytes: a file size limit stands in for a full disk, which root
    // cannot be kept from otherwise. The limit lets the log lines through.
    writePrefs(finderPrefs({{"FXToolbarItems", "<array/>"}, {"big", str(std::string(4000, 'x'))}}));
    // The preferences are already on disk at this point; under the limit this setup would itself
    // be cut short.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and that error is the "File too large" in
    // the log.
    auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The 4000 letters alone exceed 2000 bytes, so storing has to fail, while the short log stays
    // well below. Only the soft limit is lowered, so the process may raise it again afterwards.
    small.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool added = AddRemFromFinderTbar::addItemOldOS("/Users/Shared/Skelvane");
    // Limit and handler are put back before the first check, so that a failing check can still
    // report and later tests run without the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_FALSE(added);
    EXPECT_EQ(logged(), "cannot write: File too large\n");
    expectUntouched();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/home/Library/Preferences"),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file left behind";
}

TEST(ToolbarUrl, OnlyBlanksAreEscaped) {
    // Each blank becomes %20, two in a row become two. The rest goes through as it is, including a
    // %20 already in the name, the # sign, the accented letters and the trailing slash.
    const auto url = toolbar::folderUrl("/Users/a b/x%20y/#1/é  e\u0301/");
    EXPECT_EQ(url.longForm, "file://localhost/Users/a%20b/x%20y/#1/é%20%20e\u0301/");
    EXPECT_EQ(url.shortForm, "file:/localhost/Users/a%20b/x%20y/#1/é%20%20e\u0301/");
    EXPECT_TRUE(url.matches(url.shortForm));
    EXPECT_FALSE(url.matches("file://localhost/Users/a%20b/x%20y/#1/é%20%20é/"))
        << "precomposed and decomposed letters are different texts";
    // The prefix ends with the host name and the slash after it is the path's own, so a relative
    // path is joined on without one.
    EXPECT_EQ(toolbar::folderUrl("relative").longForm, "file://localhostrelative");
}

TEST(ToolbarLayout, OnlyTenFiveChoosesTheLegacyLayout) {
    // 10.5 counts with or without a third number. 10.15.7 and 11.0.5 share digits with it but are
    // other versions, and a text that names another system falls to the current layout.
    const std::pair<const char*, bool> cases[] = {
        {"Version 10.5.8 (Build 9L31a)", true},
        {"Version 10.5 (Build 9A581)", true},
        {"Version 10.4.11 (Build 8S165)", false},
        {"Version 10.6.8 (Build 10K549)", false},
        {"Version 10.15.7 (Build 19H2)", false},
        {"Version 11.0.5 (Build 20A)", false},
        {"Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-18-amd64)", false},
    };
    for (const auto& [text, legacy] : cases)
        EXPECT_EQ(toolbar::usesLegacyLayout(text), legacy) << text;
}

TEST(ToolbarRecordKeys, OnlyCanonicalDecimalKeysNamePositions) {
    // A key names a position only if it is written just as the number itself would be, so a
    // leading zero, a sign or a blank rules it out. The range ends at 2147483646: one more is
    // refused, as is a number too long for 32 bits. Empty braces stand for no position.
    const std::pair<const char*, std::optional<std::size_t>> cases[] = {
        {"0", 0},           {"8", 8},
        {"12", 12},         {"2147483646", 2147483646},
        {"2147483647", {}}, {"99999999999", {}},
        {"08", {}},         {"-1", {}},
        {"+1", {}},         {" 1", {}},
        {"1 ", {}},         {"1a", {}},
        {"", {}},           {"x", {}},
    };
    for (const auto& [key, position] : cases)
        EXPECT_EQ(toolbar::positionOfKey(key), position) << key;
}
