/*
 * Drives addItemNewOS and removeItemNewOS against a preferences file in a temporary home folder,
 * then compares the result with the original as changed by a few Python statements. Each test
 * writes the file with writePrefs, runs an operation and ends with expectWritten, or with
 * expectUntouched where the operation refuses. The identifier array and the record dictionary are
 * tied together by position: a record's key is the decimal index of its identifier, so inserting
 * or deleting an identifier also renumbers later records. Since expectWritten deletes the killall
 * log, a further check in the same test counts restarts from none.
 */
#include "CorrimontMenulet/toolbar/AddRemFromFinderTbar.h"
#include "tests/toolbar/ToolbarFixture.h"

using namespace prefs;
using menulet::toolbar::AddRemFromFinderTbar;

namespace {

const std::string conf = "NSToolbar Configuration Browser";
const std::string folder = "/Users/a b/sync dir";
const std::string folderUrl = "file://localhost/Users/a%20b/sync%20dir";

// An empty argument leaves its key out altogether, while an empty array or dict element gives a
// key with nothing in it, so tests can tell the two apart. The display mode is there in both
// cases, so the configuration is never an empty dictionary, and its survival shows that unrelated
// keys are kept.
std::string configuration(const std::string& identifiers, const std::string& records) {
    std::string entries;
    if (!identifiers.empty())
        entries += "<key>TB Item Identifiers</key>" + identifiers;
    if (!records.empty())
        entries += "<key>TB Item Plists</key>" + records;
    return "<dict><key>TB Display Mode</key><integer>2</integer>" + entries + "</dict>";
}

} // namespace

using ToolbarCurrent = ToolbarFixture;

// With no identifiers to start from, the add writes a whole list of ten and puts the agent's
// identifier at index 8, just before the last one, which is why the record's key is '8'.
TEST_F(ToolbarCurrent, AddsDefaultLayoutWhenConfigurationIsMissingInAnyFormat) {
    const std::string xml = finderPrefs({});
    const std::string expected =
        "d[CONF] = {'TB Item Identifiers': ['com.apple.finder.BACK', "
        "'NSToolbarFlexibleSpaceItem', 'com.apple.finder.SWCH', 'NSToolbarSpaceItem', "
        "'com.apple.finder.QUIK', 'com.apple.finder.ACTN', 'NSToolbarSpaceItem', "
        "'NSToolbarSpaceItem', 'com.apple.finder.loc ', 'com.apple.finder.SRCH'], "
        "'TB Item Plists': {'8': agent('/Users/a b/sync dir')}}";
    struct Form {
        const char* name;
        std::string bytes;
        std::string expected; // relative to the original, or whole for the OpenStep text
    };
    std::ofstream(dir + "/source.xml") << xml;
    ASSERT_EQ(binaryFromXml(dir + "/source.xml", dir + "/source.bin"), "");
    // OpenStep text has no number type, so the 1 of ShowPathbar comes back as the string '1'. Its
    // statements build the starting dictionary first and then make the same change as the other
    // forms.
    const Form forms[] = {
        {"XML", xml, expected},
        {"binary", read(dir + "/source.bin"), expected},
        {"OpenStep", "{ ShowPathbar = 1; Nested = { list = (a, \"b c\"); bytes = <00ff>; }; }",
         "d.update({'ShowPathbar': '1', 'Nested': {'list': ['a', 'b c'], 'bytes': "
         "b'\\x00\\xff'}})\n" +
             expected},
        {"XML with an empty configuration", finderPrefs({{conf, "<dict/>"}}), expected},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        writePrefs(form.bytes);
        EXPECT_TRUE(AddRemFromFinderTbar::addItemNewOS(folder));
        // Only the OpenStep form starts with a brace; false makes the check start from "-" instead
        // of the original file.
        expectWritten(form.expected, form.bytes[0] != '{');
        const std::string log = logged();
        // The add reports both gaps and still succeeds, whereas a remove that meets either of them
        // gives up.
        EXPECT_NE(log.find("missing NSToolbar Configuration Browser\n"), std::string::npos);
        EXPECT_NE(log.find("missing TB Item Identifiers\n"), std::string::npos);
    }
}

TEST_F(ToolbarCurrent, AddMovesLaterRecordsAndRemoveRestoresThem) {
    // The last identifier has a record of its own: it must follow its identifier, not be
    // overwritten by the agent's record. Keys that name no position stay as they are.
    writePrefs(
        finderPrefs({{conf, configuration(strings({"com.apple.finder.BACK", "com.apple.finder.loc ",
                                                   "NSToolbarSpaceItem", "com.example.last"}),
                                          dict({{"1", record("file://localhost/Users/other")},
                                                {"3", dict({{"custom", str("last item")}})},
                                                {"note", str("not a position")},
                                                {"07", str("not a position either")}}))},
                     {"FXToolbarItems", array({str("legacy stays")})}}));
    ASSERT_TRUE(AddRemFromFinderTbar::addItemNewOS(folder));
    // Of the four identifiers at 0 to 3 the new one goes in before the last, at 3, so the last
    // one's record moves from '3' to '4'. The record at '1' lies before the insertion and stays.
    // The pop has to come first, because the agent's record takes the same key '3'.
    expectWritten("c = d[CONF]\n"
                  "c['TB Item Identifiers'].insert(3, 'com.apple.finder.loc ')\n"
                  "p = c['TB Item Plists']\n"
                  "p['4'] = p.pop('3')\n"
                  "p['3'] = agent('/Users/a b/sync dir')\n");
    EXPECT_EQ(logged(), "");

    // Removing has to undo the renumbering too, '4' back to '3'. The original is still the one
    // from writePrefs, so "pass" asks for the state before the add.
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemNewOS(folder));
    expectWritten("pass");
}

TEST_F(ToolbarCurrent, RemoveMovesLaterRecordsBack) {
    // The agent's record is at '1', in the short URL form, and its identifier has an equal twin at
    // index 3. Only the key tells the two apart: index 1 goes, then '2' becomes '1' and '3'
    // becomes '2'.
    writePrefs(finderPrefs(
        {{conf, configuration(strings({"a", "com.apple.finder.loc ", "b", "com.apple.finder.loc "}),
                              dict({{"3", record("file://localhost/Users/x")},
                                    {"1", record("file:/localhost/Users/a%20b/sync%20dir")},
                                    {"2", dict({{"b", str("record of b")}})}}))}}));
    ASSERT_TRUE(AddRemFromFinderTbar::removeItemNewOS(folder)) << logged();
    // Python builds the new dictionary from the old records before assigning it, so neither move
    // overwrites the other.
    expectWritten("c = d[CONF]\n"
                  "del c['TB Item Identifiers'][1]\n"
                  "c['TB Item Plists'] = {'2': c['TB Item Plists']['3'], "
                  "'1': c['TB Item Plists']['2']}\n");
}

TEST_F(ToolbarCurrent, RemoveTakesOutOnlyTheAgentsIdentifier) {
    // A key that does not name a position holding the agent's identifier: the record goes,
    // every identifier and every other key stays.
    for (const std::string key : {"1", "9", "x", "-1"}) {
        SCOPED_TRACE(key);
        // With two identifiers, '1' names the wrong one, '9' lies past the end, and 'x' and '-1'
        // are no positions. As no identifier goes, nothing is renumbered: the record at '2' stays
        // there even when '1' is removed.
        writePrefs(finderPrefs(
            {{conf,
              configuration(strings({"com.apple.finder.loc ", "com.apple.finder.SRCH"}),
                            dict({{key, record(folderUrl)}, {"2", dict({{"b", str("b")}})}}))}}));
        ASSERT_TRUE(AddRemFromFinderTbar::removeItemNewOS(folder));
        expectWritten("del d[CONF]['TB Item Plists']['" + key + "']");
    }
}

TEST_F(ToolbarCurrent, AddRefusesAFolderAlreadyThere) {
    const std::string shortForm = "file:/localhost/Users/a%20b/sync%20dir";
    for (const std::string& url : {folderUrl, shortForm}) {
        SCOPED_TRACE(url);
        writePrefs(finderPrefs({{conf, configuration(strings({"x", "com.apple.finder.loc "}),
                                                     dict({{"1", record(url)}}))}}));
        EXPECT_FALSE(AddRemFromFinderTbar::addItemNewOS(folder));
        EXPECT_EQ(logged(), "Item already exists\n");
        expectUntouched();
        // The log runs on from round to round, and the next round compares the whole of it.
        clearLog();
    }
}

TEST_F(ToolbarCurrent, UrlTextsCompareExactly) {
    // A trailing slash, another case or an unescaped blank make another folder.
    const std::string others[] = {folderUrl + "/", "file://localhost/users/a%20b/sync%20dir",
                                  "file://localhost/Users/a b/sync dir"};
    for (const auto& url : others) {
        SCOPED_TRACE(url);
        writePrefs(
            finderPrefs({{conf, configuration(strings({"x", "y"}), dict({{"0", record(url)}}))}}));
        // The remove runs first, while the near match is the only record, and must not take it.
        // The add then inserts at 1, before the last of two identifiers, so the record at '0'
        // keeps its key.
        EXPECT_FALSE(AddRemFromFinderTbar::removeItemNewOS(folder));
        expectUntouched();
        EXPECT_TRUE(AddRemFromFinderTbar::addItemNewOS(folder));
        expectWritten("c = d[CONF]\nc['TB Item Identifiers'].insert(1, 'com.apple.finder.loc ')\n"
                      "c['TB Item Plists']['1'] = agent('/Users/a b/sync dir')");
    }
}

TEST_F(ToolbarCurrent, RemoveRefusesWhatItCannotFind) {
    struct Case {
        std::string configurationEntry;
        std::string log;
    };
    const std::string ids = strings({"com.apple.finder.loc ", "z"});
    const std::string records = dict({{"0", record(folderUrl)}});
    // An empty configuration counts as a missing one, and missing or empty records give the same
    // line as missing identifiers. In the last case the records hold another folder, a string and
    // an empty dictionary; the odd values are passed over and the search just ends without a
    // match.
    const Case cases[] = {
        {"", "missing NSToolbar Configuration Browser\n"},
        {"<dict/>", "missing NSToolbar Configuration Browser\n"},
        {configuration("", records), "missing TB Item Identifiers\n"},
        {configuration("<array/>", records), "missing TB Item Identifiers\n"},
        {configuration(ids, ""), "missing TB Item Identifiers\n"},
        {configuration(ids, "<dict/>"), "missing TB Item Identifiers\n"},
        {configuration(ids, dict({{"0", record("file://localhost/Users/other")},
                                  {"1", str("no record")},
                                  {"2", dict({})}})),
         "missing path\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configurationEntry);
        writePrefs(c.configurationEntry.empty() ? finderPrefs({})
                                                : finderPrefs({{conf, c.configurationEntry}}));
        EXPECT_FALSE(AddRemFromFinderTbar::removeItemNewOS(folder));
        EXPECT_EQ(logged(), c.log);
        expectUntouched();
        clearLog();
    }
}
