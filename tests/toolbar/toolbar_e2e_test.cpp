// The verb run of the real program, toolbar side: in the sandbox, with its own home folder,
// a stand-in killall that records its arguments and a SystemVersion.plist choosing the layout.
#include "tests/support/SandboxTest.h"
#include "tests/toolbar/PrefsXml.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace prefs;

namespace {

const std::string home = "/Users/tester";
const std::string prefsPath = home + "/Library/Preferences/com.apple.finder.plist";
const std::string originalPath = "/tmp/original.plist";
const std::string killallLog = "/tmp/killall.log";

// A file that cannot be opened reads as empty text, so a check that expects content fails instead
// of ending the run.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes the parent folders first, since std::ofstream does not, and replaces earlier content, so a
// loop can set up the same path again.
void write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Inside the sandbox: the machine the verb run finds.
void prepareMachine(const std::string& productVersion, const std::string& preferences) {
    setenv("HOME", home.c_str(), 1);
    write("/usr/bin/killall", "#!/bin/sh\necho \"$@\" >> " + killallLog + "\n");
    fs::permissions("/usr/bin/killall", fs::perms(0755));
    fs::remove(killallLog);
    // An empty version writes no version file, but it does not delete one left by an earlier call
    // either.
    if (!productVersion.empty())
        write("/System/Library/CoreServices/SystemVersion.plist",
              plist(dict({{"ProductName", str("Mac OS X")},
                          {"ProductVersion", str(productVersion)},
                          {"ProductBuildVersion", str("9Z99")}})));
    // The same bytes go to two places: the verb edits the first, and the second stays as the
    // starting point for check.
    write(prefsPath, preferences);
    write(originalPath, preferences);
}

struct Outcome {
    int status;
    std::string log;
};

// Runs the program with the verb's name and the folder as its two arguments. mergeStderr is set
// because the log lines go to standard error and the tests look for them in log. A result without
// an exit status becomes -1, which cannot pass for the expected 0.
Outcome verb(const std::string& name, const std::string& path) {
    platform::process::Options options;
    options.stdinFromNull = true;
    options.mergeStderr = true;
    const auto result = platform::process::run(MENULET_BIN, {name, path}, options);
    return {result.exitStatus.value_or(-1), result.output};
}

// The newline after the line is required, so a longer message that merely begins the same way does
// not count. Nothing is asked of what comes before it, so a prefix on the same line is allowed.
bool has(const std::string& log, const std::string& line) {
    return log.find(line + "\n") != std::string::npos;
}

// The file manager's configuration of a toolbar it has been using for a while: the last
// identifier has a record of its own.
std::string currentLayout() {
    // Four identifiers at 0 to 3, with records for 1 and 3. An add goes in at 3, so '1' stays and
    // '3' has to move to '4'. The loc identifiers are equal texts, so only the records tell which
    // folder each one shows.
    return finderPrefs(
        {{"NSToolbar Configuration Browser",
          dict({{"TB Display Mode", integer(2)},
                {"TB Item Identifiers", strings({"com.apple.finder.BACK", "com.apple.finder.loc ",
                                                 "NSToolbarSpaceItem", "com.apple.finder.loc "})},
                {"TB Item Plists", dict({{"1", record("file://localhost/Users/tester/Work")},
                                         {"3", record("file://localhost/Applications")}})}})}});
}

// What an add does to currentLayout(), as statements for check. FOLDER is not defined here;
// withFolder puts its definition in front. The pop precedes the assignment because both concern
// key '3'.
const std::string added = "c = d[CONF]\n"
                          "c['TB Item Identifiers'].insert(3, 'com.apple.finder.loc ')\n"
                          "p = c['TB Item Plists']\n"
                          "p['4'] = p.pop('3')\n"
                          "p['3'] = agent(FOLDER)\n";

// The definition comes first because the statements run in order. folderLiteral has to be a
// complete Python literal, quotes included.
std::string withFolder(const std::string& statements, const std::string& folderLiteral) {
    return "FOLDER = " + folderLiteral + "\n" + statements;
}

} // namespace

// Each form goes through four runs on one file: an add, a second add that is refused, a remove,
// and a second remove that finds nothing. All four end with status 0, so a refusal shows only in
// the log, the unchanged bytes and the number of killall calls.
TEST(ToolbarVerbRun, CurrentLayoutInEveryFormAddTwiceRemoveTwice) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const std::string folder = "/Users/Shared/Skelvane Dr\u00f6p";
        const std::string folderLiteral = "'/Users/Shared/Skelvane Dr\\u00f6p'";
        write("/tmp/source.xml", currentLayout());
        ASSERT_EQ(binaryFromXml("/tmp/source.xml", "/tmp/source.bin"), "");
        struct Form {
            const char* name;
            std::string bytes;
            std::string original; // statements giving the original, for text plistlib cannot read
        };
        const Form forms[] = {
            {"XML", currentLayout(), ""},
            {"binary", read("/tmp/source.bin"), ""},
            {"OpenStep",
             "// written by hand\n{\n  ShowPathbar = YES;\n  \"NSToolbar Configuration "
             "Browser\" = {\n    \"TB Item Identifiers\" = (com.apple.finder.BACK, "
             "\"com.apple.finder.SRCH\");\n    \"TB Item Plists\" = { 1 = { _CFURLString = "
             "\"file://localhost/Applications\"; _CFURLStringType = 15; }; };\n  };\n}\n",
             "d.update({'ShowPathbar': 'YES', CONF: {'TB Item Identifiers': "
             "['com.apple.finder.BACK', 'com.apple.finder.SRCH'], 'TB Item Plists': {'1': "
             "{'_CFURLString': 'file://localhost/Applications', '_CFURLStringType': '15'}}}})\n"},
        };
        for (const auto& form : forms) {
            SCOPED_TRACE(form.name);
            // Only the OpenStep form has statements for its original, so their presence doubles as
            // the flag. For it, check starts from "-" and the statements build the dictionary the
            // file held.
            const bool text = !form.original.empty();
            prepareMachine("10.6.8", form.bytes);
            const std::string before = text ? "-" : originalPath;
            // The hand-written text has two identifiers, so the add goes in at 1 and the record
            // there moves from '1' to '2'. The other forms have four identifiers and use the
            // shared statements, with 3 and '4' instead.
            const std::string afterAdd =
                text ? form.original +
                           "c = d[CONF]\n"
                           "c['TB Item Identifiers'].insert(1, 'com.apple.finder.loc ')\n"
                           "p = c['TB Item Plists']\n"
                           "p['2'] = p.pop('1')\n"
                           "p['1'] = agent(FOLDER)\n"
                     : added;

            auto run = verb("addplaces", folder);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(check(prefsPath, before, withFolder(afterAdd, folderLiteral)), "ok\n")
                << run.log;
            EXPECT_EQ(read(killallLog), "-HUP Finder\n");

            // Kept as bytes because a refused add must not write at all. check compares content
            // and would accept the same preferences written in another form.
            const std::string once = read(prefsPath);
            run = verb("addplaces", folder);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(has(run.log, "Item already exists")) << run.log;
            EXPECT_EQ(read(prefsPath), once);
            EXPECT_EQ(read(killallLog), "-HUP Finder\n");

            run = verb("removeplaces", folder);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(check(prefsPath, before, form.original + "pass"), "ok\n") << run.log;
            // The killall log is not cleared between the runs of a round: one line is from the
            // add, one from the remove, and the refused runs add none.
            EXPECT_EQ(read(killallLog), "-HUP Finder\n-HUP Finder\n");

            const std::string removed = read(prefsPath);
            run = verb("removeplaces", folder);
            EXPECT_EQ(run.status, 0);
            EXPECT_TRUE(has(run.log, "missing path")) << run.log;
            EXPECT_EQ(read(prefsPath), removed);
            EXPECT_EQ(read(killallLog), "-HUP Finder\n-HUP Finder\n");
        }
    });
}

// One file holds both layouts, so the expected statements show which one the version picked and
// also that the other was left alone. The choice is not a matter of older or newer: 10.4.11 gets
// the current layout just like 10.6.8, and only 10.5.8 changes FXToolbarItems.
TEST(ToolbarVerbRun, SystemVersionChoosesTheLayout) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        const std::string folder = "/Users/Shared/Skelvane";
        const std::string legacyItems =
            array({dict({{"item-id", str("BACK")}}), dict({{"item-id", str("SRCH")}})});
        // Both lists have two entries, so either layout inserts at 1, before the last. The
        // configuration has no record dictionary, so the add has to make one.
        const std::string both = finderPrefs(
            {{"FXToolbarItems", legacyItems},
             {"NSToolbar Configuration Browser",
              dict({{"TB Item Identifiers", strings({"com.apple.finder.BACK", "x"})}})}});
        // The current layout's record dictionary, made by adding, stays (empty) after removing.
        const std::string current =
            "c = d[CONF]\nc['TB Item Identifiers'].insert(1, 'com.apple.finder.loc ')\n"
            "c['TB Item Plists'] = {'1': agent('/Users/Shared/Skelvane')}";
        const std::string currentRemoved = "d[CONF]['TB Item Plists'] = {}";
        struct Case {
            const char* version;
            std::string afterAdd, afterRemove;
        };
        const Case cases[] = {
            {"10.5.8", "d['FXToolbarItems'].insert(1, legacy('/Users/Shared/Skelvane'))", "pass"},
            {"10.4.11", current, currentRemoved},
            {"10.6.8", current, currentRemoved},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.version);
            prepareMachine(c.version, both);
            EXPECT_EQ(verb("addplaces", folder).status, 0);
            EXPECT_EQ(check(prefsPath, originalPath, c.afterAdd), "ok\n");
            EXPECT_EQ(verb("removeplaces", folder).status, 0);
            // Compared with the original, not with the state after the add, so whatever the add
            // left behind shows here.
            EXPECT_EQ(check(prefsPath, originalPath, c.afterRemove), "ok\n");
            EXPECT_EQ(read(killallLog), "-HUP Finder\n-HUP Finder\n");
        }

        // Without a preferences file nothing is made, and the run still ends with 0.
        prepareMachine("10.6.8", "");
        // prepareMachine writes a preferences file in any case, here an empty one, so it has to be
        // removed to get a home without one. The call also removed the killall log, so its absence
        // below means that nothing was restarted.
        fs::remove(prefsPath);
        const auto run = verb("addplaces", folder);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(has(run.log, "missing com.apple.finder.plist")) << run.log;
        EXPECT_FALSE(fs::exists(prefsPath));
        EXPECT_FALSE(fs::exists(killallLog));
    });
}

TEST(ToolbarVerbRun, PrecomposedAndDecomposedNamesAreDifferentFolders) {
    SKIP_UNLESS_SANDBOX();
    sandbox::runTest([] {
        // The first name has é as one code point, the second as an e followed by the combining
        // accent U+0301. They look alike but their bytes differ, and bytes are what the matching
        // goes by.
        const std::string composed = "/Users/Shared/Caf\u00e9 Skelvane";
        const std::string decomposed = "/Users/Shared/Cafe\u0301 Skelvane";
        prepareMachine("10.6.8", currentLayout());

        EXPECT_EQ(verb("addplaces", composed).status, 0);
        // The text is stored exactly as given, not normalised.
        EXPECT_EQ(check(prefsPath, originalPath,
                        withFolder(added, "'/Users/Shared/Caf\\u00e9 Skelvane'") +
                            "assert p['3']['_CFURLString'] == "
                            "'file://localhost/Users/Shared/Caf\\u00e9%20Skelvane'"),
                  "ok\n");
        // The remove that follows uses the other spelling, so it has to find no match and leave
        // these bytes as they are.
        const std::string withComposed = read(prefsPath);
        auto run = verb("removeplaces", decomposed);
        EXPECT_TRUE(has(run.log, "missing path")) << run.log;
        EXPECT_EQ(read(prefsPath), withComposed);

        // The decomposed name is another folder with an item of its own.
        EXPECT_EQ(verb("addplaces", decomposed).status, 0);
        // After both adds the composed folder is at 3, the decomposed one at 4 and the last record
        // at '5'. Removing the composed one first moves the others to 3 and '4', so the second
        // remove has to find its record under a new key. Then the last record is back at '3', as
        // in the original.
        EXPECT_FALSE(has(verb("removeplaces", composed).log, "missing path"));
        EXPECT_FALSE(has(verb("removeplaces", decomposed).log, "missing path"));
        EXPECT_EQ(check(prefsPath, originalPath, "pass"), "ok\n");
    });
}
